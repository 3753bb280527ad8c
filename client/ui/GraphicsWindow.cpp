#include "GraphicsWindow.h"

#include "DrawnWindowAccessible.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>

GraphicsWindow::GraphicsWindow(QGraphicsScene* scene, QWidget* parent) : QGraphicsView(scene, parent) {
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    setWindowFlags(Qt::FramelessWindowHint);
    setFrameShape(QFrame::NoFrame);
    DrawnWindowAccessible::installFactory();
}

GraphicsWindow::~GraphicsWindow() { delete scene(); }

void GraphicsWindow::mousePressEvent(QMouseEvent* event) {
    QGraphicsView::mousePressEvent(event);
    if (event->isAccepted())
        return;
    // A Wayland client cannot place its own window: the compositor moves it.
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        if (QWindow* handle = dragTarget()->window()->windowHandle())
            handle->startSystemMove();
        return;
    }
    dragging = true;
    lastGlobalPos = event->globalPos();
}

// Deliberately never passed on to the view: no item reacts to hovering or to
// moves inside the scene, and hover effects would dirty the item caches.
void GraphicsWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging)
        return;
    QWidget* target = dragTarget();
    target->move(target->pos() + (event->globalPos() - lastGlobalPos));
    lastGlobalPos = event->globalPos();
}

void GraphicsWindow::mouseReleaseEvent(QMouseEvent* event) {
    QGraphicsView::mouseReleaseEvent(event);
    dragging = false;
}

bool GraphicsWindow::focusNextPrevChild(bool next) {
    QGraphicsScene* shown = scene();
    QGraphicsItem* before = shown ? shown->focusItem() : nullptr;
    const bool handled = QGraphicsView::focusNextPrevChild(next);
    if (!before || shown->focusItem() != before || !hasFocus())
        return handled;
    // The end of the scene's chain: the scene, focused again for Tab or
    // Backtab, starts from the other end. Where nothing else takes the
    // keyboard, it stays where it was.
    shown->clearFocus();
    shown->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    if (!shown->focusItem())
        shown->setFocusItem(before, Qt::OtherFocusReason);
    return true;
}

QWidget* GraphicsWindow::dragTarget() { return parentWidget() ? parentWidget() : this; }
