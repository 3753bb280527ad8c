// The host panel's menu icon; as large as the icon it shows.
#pragma once

#include "GraphicsButton.h"

class MenuButton : public GraphicsButton {
public:
    explicit MenuButton(QGraphicsItem* parent);
};
