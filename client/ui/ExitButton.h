// The "exit" caption and door that quits the program.
#pragma once

#include "ShapedButton.h"

#include <QCoreApplication>

class ExitButton : public ShapedButton {
    Q_DECLARE_TR_FUNCTIONS(ExitButton)
public:
    explicit ExitButton(QGraphicsItem* parent);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
};
