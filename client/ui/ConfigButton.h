// The gear and "settings" caption that opens the configuration window.
#pragma once

#include "ShapedButton.h"

#include <QCoreApplication>

class ConfigButton : public ShapedButton {
    Q_DECLARE_TR_FUNCTIONS(ConfigButton)
public:
    explicit ConfigButton(QGraphicsItem* parent);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
};
