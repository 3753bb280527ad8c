// The box that shows one host's name, address and serial number; built
// deletable, it also offers to delete the host and reports that wish.
#pragma once

#include "GraphicsWidget.h"
#include "ServerList.h"

#include <QObject>

class QGraphicsSimpleTextItem;

class ServerInfoWindow : public GraphicsWidget {
    Q_OBJECT
public:
    ServerInfoWindow(bool deletable, QGraphicsItem* parent);

    // Shows the host's texts, the name and serial without control characters
    // and cut to the box (whole in their tooltips); the port is not shown.
    void setInfo(const ServerList::ServerInfo& info);

signals:
    void accept();

private:
    QGraphicsSimpleTextItem* nameValue = nullptr;
    QGraphicsSimpleTextItem* ipValue = nullptr;
    QGraphicsSimpleTextItem* serialValue = nullptr;
};
