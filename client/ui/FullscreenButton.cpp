/*
 * Draws a 75 by 75 disc that follows the checked state: orange with white text to leave full
 * screen, white with orange text to enter it.
 */
#include "FullscreenButton.h"

#include "GraphicsStyle.h"

#include <QPainter>

FullscreenButton::FullscreenButton(QGraphicsItem* parent) : ShapedButton(QSizeF(75, 75), Outline::Ellipse, parent) {}

// Worked out at each call, so the name change that setChecked announces already finds the new
// text.
QString FullscreenButton::accessibleName() const { return isChecked() ? tr("退出全屏") : tr("开启全屏"); }

void FullscreenButton::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const QColor orange = GraphicsStyle::instance().orangeTextColor;
    painter->setPen(Qt::gray);
    painter->setBrush(isChecked() ? orange : QColor(Qt::white));
    painter->drawEllipse(buttonRect);
    painter->setFont(GraphicsStyle::yaHei(11));
    if (isChecked()) {
        painter->setPen(Qt::white);
        painter->drawText(buttonRect, Qt::AlignCenter, tr("退出\n全屏"));
    } else {
        painter->setPen(orange);
        painter->drawText(buttonRect, Qt::AlignCenter, tr("开启\n全屏"));
    }
    paintFocusFrame(painter, buttonPath);
}
