#include "GraphicsButton.h"

#include <QGraphicsSceneMouseEvent>

GraphicsButton::GraphicsButton(QGraphicsItem* parent) : GraphicsWidget(parent)
{
}

void GraphicsButton::setChecked(bool state)
{
    if (checked == state)
        return;
    checked = state;
    update();
}

void GraphicsButton::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (shape().contains(event->pos()))
        emit clicked(checked);
}
