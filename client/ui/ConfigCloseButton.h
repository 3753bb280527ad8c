// A cross that closes a window, panel or box, drawn in the colour given.
#pragma once

#include "GraphicsButton.h"

#include <QColor>

class ConfigCloseButton : public GraphicsButton {
public:
    ConfigCloseButton(const QColor& color, QGraphicsItem* parent);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    const QColor color;
};
