// Drives a graphics view as a user would: mouse and wheel events go to its
// viewport, so the tests depend neither on the real pointer nor on a window
// manager. The scene finds the items under the mouse by the global position,
// so presses and releases carry the true one.
#pragma once

#include <QEvent>
#include <QGraphicsItem>
#include <QGraphicsView>
#include <QList>
#include <QPoint>
#include <QPointF>

class SceneDriver {
public:
    explicit SceneDriver(QGraphicsView* view) : view(view) {}

    // Shows the view's window and waits until it can take input.
    static void showAndWait(QWidget* window);

    // Press and release at a scene position.
    void press(const QPointF& scenePos, Qt::MouseButton button = Qt::LeftButton);
    void release(const QPointF& scenePos, Qt::MouseButton button = Qt::LeftButton);
    void click(const QPointF& scenePos, Qt::MouseButton button = Qt::LeftButton);
    // A move of the pointer by (dx, dy) since the last move or press, with
    // button held; the window it drags does not follow the pointer here.
    void moveBy(int dx, int dy, Qt::MouseButton button = Qt::LeftButton);
    // One wheel event at a scene position: 120 is one notch away from the
    // user (up), -120 one notch towards the user (down).
    void wheel(const QPointF& scenePos, int delta);

private:
    void send(QEvent::Type type, const QPoint& viewportPos, const QPoint& globalPos, Qt::MouseButton button,
              Qt::MouseButtons buttons);
    QPoint viewportPos(const QPointF& scenePos) const;

    QGraphicsView* const view;
    QPoint lastViewportPos;
    QPoint lastGlobalPos;
};

// All descendants of item of type T, in creation order.
template <typename T>
QList<T*> descendantsOf(const QGraphicsItem* item) {
    QList<T*> found;
    for (QGraphicsItem* child : item->childItems()) {
        if (auto* match = dynamic_cast<T*>(child))
            found.append(match);
        found.append(descendantsOf<T>(child));
    }
    return found;
}

// The direct children of item of type T, in stacking order.
template <typename T>
QList<T*> childrenOf(const QGraphicsItem* item) {
    QList<T*> found;
    for (QGraphicsItem* child : item->childItems())
        if (auto* match = dynamic_cast<T*>(child))
            found.append(match);
    return found;
}
