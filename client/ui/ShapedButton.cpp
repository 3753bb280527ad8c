/*
 * Computes the outline and a copy two pixels further in once, at construction; painting, hit
 * testing and focus frames then share them.
 */
#include "ShapedButton.h"

namespace {

const qreal kCornerRadius = 5;

QPainterPath outlinePath(const QRectF& rect, ShapedButton::Outline outline) {
    QPainterPath path;
    switch (outline) {
        case ShapedButton::Outline::Ellipse: path.addEllipse(rect); break;
        case ShapedButton::Outline::RoundedRect: path.addRoundedRect(rect, kCornerRadius, kCornerRadius); break;
        case ShapedButton::Outline::Rectangle: path.addRect(rect); break;
    }
    return path;
}

}  // namespace

// Members are initialised in the order the class declares them, so buttonRect must stay declared
// before the two paths built from it.
ShapedButton::ShapedButton(const QSizeF& size, Outline outline, QGraphicsItem* parent)
    : GraphicsButton(parent),
      buttonRect(QPointF(0, 0), size),
      buttonPath(outlinePath(buttonRect, outline)),
      insetPath(outlinePath(buttonRect.adjusted(2, 2, -2, -2), outline)) {
    resize(size);
}

QPainterPath ShapedButton::focusOutline() const { return insetPath; }

QPainterPath ShapedButton::shape() const { return buttonPath; }
