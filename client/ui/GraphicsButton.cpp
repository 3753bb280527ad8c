/*
 * Turns a mouse release, a key press or a call of click() into the same clicked signal, which
 * carries the checked state as it stands. The owner reacts and calls setChecked, which repaints
 * the button and tells listening tools. Focus changes repaint too, since subclasses draw the focus
 * frame in their paint methods.
 */
#include "GraphicsButton.h"

#include "GraphicsStyle.h"

#include <QAccessible>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QPainter>

GraphicsButton::GraphicsButton(QGraphicsItem* parent) : GraphicsWidget(parent) {}

void GraphicsButton::setChecked(bool state) {
    if (checked == state)
        return;
    // Stored before the announcement, because a subclass may derive its accessible name from it.
    checked = state;
    update();
    announceNameChange();
}

void GraphicsButton::setAccessibleName(const QString& accessibleName) {
    name = accessibleName;
    announceNameChange();
}

void GraphicsButton::click() { emit clicked(checked); }

// Only while a tool listens: the event makes the interface.
void GraphicsButton::announceNameChange() {
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void GraphicsButton::paintFocusFrame(QPainter* painter, const QPainterPath& outline) const {
    if (!hasFocus())
        return;
    painter->save();
    painter->setPen(QPen(GraphicsStyle::instance().greyColor, 1, Qt::DotLine));
    painter->setBrush(Qt::NoBrush);
    // The half-pixel inset centres the line on the edge pixels: a width of 75 is drawn from 0.5 to
    // 74.5.
    if (outline.isEmpty())
        painter->drawRect(boundingRect().adjusted(0.5, 0.5, -0.5, -0.5));
    else
        painter->drawPath(outline);
    painter->restore();
}

void GraphicsButton::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    // Both are in item coordinates; letting go outside the outline cancels the press.
    if (shape().contains(event->pos()))
        emit clicked(checked);
}

void GraphicsButton::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // A key held down clicks once; its repeats go on to the base class.
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && !event->isAutoRepeat()) {
        emit clicked(checked);
        return;
    }
    GraphicsWidget::keyPressEvent(event);
}

void GraphicsButton::focusInEvent(QFocusEvent* event) {
    GraphicsWidget::focusInEvent(event);
    update();
    if (QAccessible::isActive()) {
        QAccessibleEvent focused(this, QAccessible::Focus);
        QAccessible::updateAccessibility(&focused);
    }
}

void GraphicsButton::focusOutEvent(QFocusEvent* event) {
    GraphicsWidget::focusOutEvent(event);
    update();
}
