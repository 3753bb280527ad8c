// The round button that asks for full screen or leaves it; checked while the
// receiver shows this PC full screen.
#pragma once

#include "ShapedButton.h"

#include <QCoreApplication>

class FullscreenButton : public ShapedButton {
    Q_DECLARE_TR_FUNCTIONS(FullscreenButton)
public:
    explicit FullscreenButton(QGraphicsItem* parent);

    QString accessibleName() const override;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
};
