#include "ServerLabel.h"

#include "GraphicsStyle.h"

#include <QGraphicsPixmapItem>

namespace {

const QRectF kInfoArea(280, 0, 50, 50);

}  // namespace

ServerLabel::ServerLabel(int index, const QString& text, QGraphicsItem* parent) : HostLabel(index, text, parent) {
    auto* icon = new QGraphicsPixmapItem(GraphicsStyle::pixmap(QStringLiteral(":/windows/info.png")), this);
    icon->setPos(280, 12);
}

void ServerLabel::releasedAt(const QPointF& pos) {
    if (kInfoArea.contains(pos))
        emit info(index());
    else
        HostLabel::releasedAt(pos);
}
