/*
 * Draws one accent bar and the focus frame in a 21 by 21 box.
 */
#include "MinimizeButton.h"

#include "GraphicsStyle.h"

#include <QPainter>

MinimizeButton::MinimizeButton(QGraphicsItem* parent) : GraphicsButton(parent) {
    resize(21, 21);
    setAccessibleName(tr("最小化"));
}

void MinimizeButton::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->setPen(GraphicsStyle::glyphPen(GraphicsStyle::instance().accentColor));
    // Leaves 2 free at either end of the width.
    painter->drawLine(2, 11, 19, 11);
    paintFocusFrame(painter);
}
