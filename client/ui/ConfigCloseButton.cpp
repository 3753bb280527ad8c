/*
 * Draws two crossing lines inside a 21 by 21 button; the accessible name stands in for the caption
 * it does not paint.
 */
#include "ConfigCloseButton.h"

#include "GraphicsStyle.h"

#include <QPainter>

ConfigCloseButton::ConfigCloseButton(const QColor& color, QGraphicsItem* parent)
    : GraphicsButton(parent), color(color) {
    resize(21, 21);
    setAccessibleName(tr("关闭"));
}

void ConfigCloseButton::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->setPen(GraphicsStyle::glyphPen(color));
    painter->drawLine(3, 3, 17, 17);
    painter->drawLine(3, 17, 17, 3);
    paintFocusFrame(painter);
}
