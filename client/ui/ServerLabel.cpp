/*
 * Adds an info icon to a host row and sorts releases by position: inside kInfoArea they emit
 * info(), elsewhere HostLabel handles them.
 */
#include "ServerLabel.h"

#include "GraphicsStyle.h"

#include <QGraphicsPixmapItem>

namespace {

// Starts at the icon's left edge but at the row's top, so a release just above the icon counts
// too.
const QRectF kInfoArea(280, 0, 50, 50);
// The text ends a little before the info icon.
constexpr int kTextWidth = 280 - 25 - 8;

}  // namespace

ServerLabel::ServerLabel(int index, const QString& text, QGraphicsItem* parent) : HostLabel(index, text, parent) {
    setTextWidth(kTextWidth);
    auto* icon = new QGraphicsPixmapItem(GraphicsStyle::pixmap(QStringLiteral(":/windows/info.png")), this);
    icon->setPos(280, 12);
}

void ServerLabel::releasedAt(const QPointF& pos) {
    if (kInfoArea.contains(pos))
        emit info(index());
    else
        HostLabel::releasedAt(pos);
}
