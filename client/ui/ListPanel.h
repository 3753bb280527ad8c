// A full-window page with a title and a scrolling column of host rows: the
// host panel and the history panel. It lets presses through, so its
// background drags the window.
#pragma once

#include <QGraphicsWidget>

class QGraphicsLinearLayout;

class ListPanel : public QGraphicsWidget {
public:
    static constexpr int kRowHeight = 50;

    // Where the first row starts, in the panel's coordinates.
    static qreal rowsTop();

protected:
    ListPanel(const QString& title, QGraphicsItem* parent);

    // Discards the rows and scrolls back to the top.
    void clearRows();
    // Appends a row below the others; the column takes ownership.
    void appendRow(QGraphicsWidget* row);
    // The same at place (0 the top), pushing the rows from there down.
    void insertRow(int place, QGraphicsWidget* row);
    // Places the rows now rather than when the event loop next runs.
    void placeRows();
    void setRowsVisible(bool visible);
    // Moves popup (a box about row) next to the row, below it where the box
    // fits inside the window, else above it, so that it never hides the row.
    void placeBeside(QGraphicsWidget* popup, const QGraphicsItem* row) const;

    // 30 pixels a notch, and only while rows lie beyond the edge scrolled
    // towards; the step is not clamped, so the column may overshoot by less
    // than one step.
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;

private:
    QGraphicsWidget* contentArea = nullptr;
    QGraphicsWidget* column = nullptr;
    QGraphicsLinearLayout* columnLayout = nullptr;
    int scrollOffset = 0;  // how far the column has moved up
    int scrollLimit = 0;   // a step down is allowed while scrollOffset is below it
};
