// A tab of the configuration window: its caption, on an accent fill while
// checked (the open tab).
#pragma once

#include "GraphicsButton.h"

#include <QString>

class ConfigLabelButton : public GraphicsButton {
public:
    ConfigLabelButton(const QString& text, QGraphicsItem* parent);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    const QString text;
};
