// A short accent bar that minimises the main window.
#pragma once

#include "GraphicsButton.h"

class MinimizeButton : public GraphicsButton {
public:
    explicit MinimizeButton(QGraphicsItem* parent);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
};
