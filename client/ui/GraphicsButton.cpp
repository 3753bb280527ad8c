#include "GraphicsButton.h"

#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>

GraphicsButton::GraphicsButton(QGraphicsItem* parent) : GraphicsWidget(parent) {}

void GraphicsButton::setChecked(bool state) {
    if (checked == state)
        return;
    checked = state;
    update();
}

void GraphicsButton::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    if (shape().contains(event->pos()))
        emit clicked(checked);
}

void GraphicsButton::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && !event->isAutoRepeat()) {
        emit clicked(checked);
        return;
    }
    GraphicsWidget::keyPressEvent(event);
}

void GraphicsButton::focusInEvent(QFocusEvent* event) {
    GraphicsWidget::focusInEvent(event);
    update();
}

void GraphicsButton::focusOutEvent(QFocusEvent* event) {
    GraphicsWidget::focusOutEvent(event);
    update();
}
