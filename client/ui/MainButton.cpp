#include "MainButton.h"

#include "GraphicsStyle.h"

#include <QPainter>

namespace {

QPainterPath ringPath(const QRectF& outer, const QRectF& inner)
{
    QPainterPath ring;  // odd-even fill leaves the inner ellipse empty
    ring.addEllipse(outer);
    ring.addEllipse(inner);
    return ring;
}

}  // namespace

MainButton::MainButton(QGraphicsItem* parent) : ShapedButton(QSizeF(244, 244), Outline::Ellipse, parent)
{
}

void MainButton::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    paintRings(painter);
    if (isChecked())
        paintMirroringCaption(painter);
    else
        paintIdleCaption(painter);
}

void MainButton::paintRings(QPainter* painter) const
{
    const GraphicsStyle& style = GraphicsStyle::instance();
    const QRectF r6 = buttonRect.adjusted(6, 6, -6, -6);
    const QRectF r9 = buttonRect.adjusted(9, 9, -9, -9);
    painter->fillPath(ringPath(buttonRect, r6), style.lightAccentColor);
    if (isChecked()) {
        QPainterPath disc;
        disc.addEllipse(r6);
        painter->fillPath(disc, style.accentColor);
    } else {
        painter->fillPath(ringPath(r6, r9), style.accentColor);
    }
}

void MainButton::paintIdleCaption(QPainter* painter) const
{
    const GraphicsStyle& style = GraphicsStyle::instance();
    painter->drawPixmap(56, 100, style.bluehandPixmap);
    painter->setPen(style.lightAccentColor);
    painter->setFont(GraphicsStyle::yaHei(11, 63));
    painter->drawText(QPointF(90, 126), tr("点击开始投屏"));
}

void MainButton::paintMirroringCaption(QPainter* painter) const
{
    const GraphicsStyle& style = GraphicsStyle::instance();
    painter->drawPixmap(56, 134, style.whitehandPixmap);
    painter->setPen(Qt::white);
    painter->setFont(GraphicsStyle::simSun(30));
    painter->drawText(QPointF(44, 112), tr("正在投屏"));
    painter->setFont(GraphicsStyle::yaHei(11, 63));
    painter->drawText(QPointF(90, 160), tr("点击结束投屏"));
}
