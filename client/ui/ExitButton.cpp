/*
 * Draws the exit caption at the left of a 70 by 26 button and the door picture from x = 37, with
 * the focus frame last so that it lies over both.
 */
#include "ExitButton.h"

#include "GraphicsStyle.h"

#include <QPainter>

ExitButton::ExitButton(QGraphicsItem* parent) : ShapedButton(QSizeF(70, 26), Outline::Rectangle, parent) {
    setAccessibleName(tr("退出"));
}

void ExitButton::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const GraphicsStyle& style = GraphicsStyle::instance();
    painter->drawPixmap(37, 0, style.exitPixmap);
    painter->setPen(style.orangeTextColor);
    painter->setFont(GraphicsStyle::yaHei(10, 63));
    painter->drawText(buttonRect, Qt::AlignLeft | Qt::AlignVCenter, tr("退出"));
    paintFocusFrame(painter, focusOutline());
}
