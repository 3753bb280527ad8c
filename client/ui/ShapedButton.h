// A button whose outline is a fixed shape in its own rectangle: presses and
// releases outside that outline (the corners of a round button) miss it.
#pragma once

#include "GraphicsButton.h"

#include <QPainterPath>
#include <QRectF>

class ShapedButton : public GraphicsButton {
public:
    enum class Outline { Ellipse, RoundedRect, Rectangle };

    ShapedButton(const QSizeF& size, Outline outline, QGraphicsItem* parent);

    QPainterPath shape() const override;

protected:
    // The outline drawn two pixels inside, where a focus frame goes.
    QPainterPath focusOutline() const;

    const QRectF buttonRect;
    const QPainterPath buttonPath;

private:
    const QPainterPath insetPath;
};
