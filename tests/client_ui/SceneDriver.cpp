/*
 * Maps scene positions to viewport and global ones and delivers the events synchronously, so their
 * effects are there when a call returns. A press stores the position from which moveBy continues,
 * so a drag is press, then moves, then release.
 */
#include "SceneDriver.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

void SceneDriver::showAndWait(QWidget* window) {
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void SceneDriver::press(const QPointF& scenePos, Qt::MouseButton button) {
    lastViewportPos = viewportPos(scenePos);
    lastGlobalPos = view->viewport()->mapToGlobal(lastViewportPos);
    send(QEvent::MouseButtonPress, lastViewportPos, lastGlobalPos, button, button);
}

void SceneDriver::release(const QPointF& scenePos, Qt::MouseButton button) {
    // Leaves the stored drag position alone. No button is held any more once this event arrives,
    // hence Qt::NoButton at the end.
    const QPoint pos = viewportPos(scenePos);
    send(QEvent::MouseButtonRelease, pos, view->viewport()->mapToGlobal(pos), button, Qt::NoButton);
}

void SceneDriver::click(const QPointF& scenePos, Qt::MouseButton button) {
    press(scenePos, button);
    release(scenePos, button);
}

void SceneDriver::moveBy(int dx, int dy, Qt::MouseButton button) {
    // Moves add up: after a press, two calls of moveBy(10, 0) end 20 pixels to the right.
    lastViewportPos += QPoint(dx, dy);
    lastGlobalPos += QPoint(dx, dy);
    // A move is caused by no button, so the held one appears only in the button state.
    send(QEvent::MouseMove, lastViewportPos, lastGlobalPos, Qt::NoButton, button);
}

void SceneDriver::wheel(const QPointF& scenePos, int delta) {
    const QPoint pos = viewportPos(scenePos);
    QWheelEvent event(pos, view->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &event);
}

void SceneDriver::send(QEvent::Type type, const QPoint& viewportPos, const QPoint& globalPos, Qt::MouseButton button,
                       Qt::MouseButtons buttons) {
    QMouseEvent event(type, viewportPos, viewportPos, globalPos, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &event);
}

QPoint SceneDriver::viewportPos(const QPointF& scenePos) const { return view->mapFromScene(scenePos); }
