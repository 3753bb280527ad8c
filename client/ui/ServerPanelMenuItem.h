// An entry of the host panel's menu: its caption centred in 134×42.
#pragma once

#include "GraphicsButton.h"

#include <QString>

class ServerPanelMenuItem : public GraphicsButton {
public:
    ServerPanelMenuItem(const QString& text, QGraphicsItem* parent);
};
