// The big round start/stop button; checked while mirroring runs.
#pragma once

#include "ShapedButton.h"

#include <QCoreApplication>

class MainButton : public ShapedButton {
    Q_DECLARE_TR_FUNCTIONS(MainButton)
public:
    explicit MainButton(QGraphicsItem* parent);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    void paintRings(QPainter* painter) const;
    void paintIdleCaption(QPainter* painter) const;
    void paintMirroringCaption(QPainter* painter) const;
};
