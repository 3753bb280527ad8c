// A frameless, antialiased view of its own scene, moved by dragging whatever
// part of its background no control takes the press for.
#pragma once

#include <QGraphicsView>
#include <QPoint>

class GraphicsWindow : public QGraphicsView {
public:
    // Takes ownership of scene.
    GraphicsWindow(QGraphicsScene* scene, QWidget* parent);
    ~GraphicsWindow() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // Tab and Backtab go round the controls that take the keyboard: past the
    // last one, the first again (the window has nothing else to give it to).
    bool focusNextPrevChild(bool next) override;

private:
    // A window inside a host widget (the one that draws its shadow) moves
    // the host widget.
    QWidget* dragTarget();

    bool dragging = false;
    QPoint lastGlobalPos;
};
