#include "ServerInfoWindow.h"

#include "ConfigCloseButton.h"
#include "GraphicsStyle.h"
#include "PanelDecor.h"
#include "RoundedRectButton.h"

#include <QGraphicsSimpleTextItem>

namespace {

QGraphicsSimpleTextItem* addText(const QString& text, const QPointF& pos, QGraphicsItem* parent) {
    auto* item = new QGraphicsSimpleTextItem(text, parent);
    item->setFont(GraphicsStyle::yaHei(11));
    item->setPos(pos);
    return item;
}

}  // namespace

ServerInfoWindow::ServerInfoWindow(bool deletable, QGraphicsItem* parent) : GraphicsWidget(parent) {
    resize(280, deletable ? 165 : 130);
    PanelDecor::addFrame(size(), this);
    PanelDecor::addTitle(tr("主机详细信息"), QPointF(15, 15), this);

    auto* close = new ConfigCloseButton(GraphicsStyle::instance().accentColor, this);
    close->setPos(245, 15);
    connect(close, SIGNAL(clicked()), this, SLOT(close()));

    addText(tr("主机名:"), QPointF(20, 45), this);
    addText(tr("IP地址:"), QPointF(20, 70), this);
    addText(tr("序列号:"), QPointF(20, 95), this);
    nameValue = addText(QString(), QPointF(80, 45), this);
    ipValue = addText(QString(), QPointF(80, 70), this);
    serialValue = addText(QString(), QPointF(80, 95), this);

    if (deletable) {
        auto* remove = RoundedRectButton::createFilled(QSizeF(80, 26), tr("删除主机"), this);
        remove->setPos(100, 125);
        connect(remove, SIGNAL(clicked()), this, SIGNAL(accept()));
    }
}

void ServerInfoWindow::setInfo(const ServerList::ServerInfo& info) {
    nameValue->setText(info.name);
    ipValue->setText(info.ip);
    serialValue->setText(info.serial);
    update();
}
