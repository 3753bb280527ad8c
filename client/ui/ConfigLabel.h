// An entry of a configuration list: a round mark, ticked while checked (the
// chosen entry), and its caption. 34 high; its layout gives its width.
#pragma once

#include "GraphicsButton.h"

#include <QString>

class ConfigLabel : public GraphicsButton {
public:
    ConfigLabel(const QString& text, QGraphicsItem* parent);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    const QString text;
};
