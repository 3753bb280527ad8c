/*
 * Turns on device-coordinate caching for the drawn controls and swallows their mouse presses.
 */
#include "GraphicsWidget.h"

GraphicsWidget::GraphicsWidget(QGraphicsItem* parent) : QGraphicsWidget(parent, Qt::WindowFlags()) {
    setCacheMode(QGraphicsItem::DeviceCoordinateCache);
}

void GraphicsWidget::mousePressEvent(QGraphicsSceneMouseEvent*) {}
