// A row of a host list: the host's name over a separator line, as
// ReceiverName shows it and cut with an ellipsis where it would run past
// its room; the tooltip holds it whole. It takes the press, so the press
// does not drag the window, and clicks when released inside the row.
#pragma once

#include <QGraphicsWidget>
#include <QString>

class HostLabel : public QGraphicsWidget {
    Q_OBJECT
public:
    HostLabel(int index, const QString& text, QGraphicsItem* parent);

    int index() const { return rowIndex; }
    // The name as shown, before it is cut to the row.
    const QString& text() const { return rowText; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

signals:
    void clicked(int index);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

    // A release inside the row, in row coordinates.
    virtual void releasedAt(const QPointF& pos);
    // The room for the text, from its left edge; the whole row by default.
    void setTextWidth(int width) { textWidth = width; }

private:
    const int rowIndex;
    const QString rowText;
    int textWidth;
};
