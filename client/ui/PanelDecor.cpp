/*
 * Creates ready-styled titles and frames as children of the given item, which owns them; the
 * returned pointer lets the caller adjust them.
 */
#include "PanelDecor.h"

#include "GraphicsStyle.h"

#include <QBrush>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>

QGraphicsSimpleTextItem* PanelDecor::addTitle(const QString& text, const QPointF& pos, QGraphicsItem* parent) {
    auto* title = new QGraphicsSimpleTextItem(text, parent);
    title->setBrush(GraphicsStyle::instance().accentTextColor);
    title->setFont(GraphicsStyle::yaHei(12, 63));
    title->setPos(pos);
    return title;
}

QGraphicsRectItem* PanelDecor::addFrame(const QSizeF& size, QGraphicsItem* parent) {
    // Starts at the item's own origin, so moving the frame is left to setPos().
    auto* frame = new QGraphicsRectItem(QRectF(QPointF(0, 0), size), parent);
    frame->setPen(GraphicsStyle::instance().accentPen);
    frame->setBrush(Qt::white);
    return frame;
}
