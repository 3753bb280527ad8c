/*
 * Paints a picture at the left and the caption against the right edge of a 70 by 36 rectangle. The
 * focus frame comes last so that it lies over both.
 */
#include "ConfigButton.h"

#include "GraphicsStyle.h"

#include <QPainter>

ConfigButton::ConfigButton(QGraphicsItem* parent) : ShapedButton(QSizeF(70, 36), Outline::Rectangle, parent) {
    setAccessibleName(tr("设置"));
}

void ConfigButton::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const GraphicsStyle& style = GraphicsStyle::instance();
    painter->drawPixmap(0, 0, style.configPixmap);
    painter->setPen(style.lavenderTextColor);
    painter->setFont(GraphicsStyle::yaHei(10, 63));
    painter->drawText(buttonRect, Qt::AlignRight | Qt::AlignVCenter, tr("设置"));
    paintFocusFrame(painter, focusOutline());
}
