// The host panel's drop-down menu: the history page and the manual setup box.
#pragma once

#include "GraphicsWidget.h"

#include <QObject>

class ServerPanelMenu : public GraphicsWidget {
    Q_OBJECT
public:
    explicit ServerPanelMenu(QGraphicsItem* parent);

signals:
    void historyClicked();
    void setupClicked();
};
