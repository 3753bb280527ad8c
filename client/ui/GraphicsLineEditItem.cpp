#include "GraphicsLineEditItem.h"

#include <QKeyEvent>

GraphicsLineEditItem::GraphicsLineEditItem(QGraphicsItem* parent) : QGraphicsTextItem(parent)
{
}

void GraphicsLineEditItem::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit returnPressed();
        return;
    }
    QGraphicsTextItem::keyPressEvent(event);
}
