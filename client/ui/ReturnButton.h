// The history panel's way back to the host list: a return arrow.
#pragma once

#include "GraphicsButton.h"

class ReturnButton : public GraphicsButton {
public:
    explicit ReturnButton(QGraphicsItem* parent);
};
