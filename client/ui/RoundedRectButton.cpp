/*
 * Draws a captioned button over the outline that ShapedButton fixed at construction. The checked
 * state picks the look at paint time, so the setters just store a value and ask for a repaint.
 * Until setTextPen() and setFillBrush() are called, a checked button shows accent text on white.
 */
#include "RoundedRectButton.h"

#include "GraphicsStyle.h"

#include <QPainter>

namespace {

// Kept free at both ends of the caption: a button 80 wide leaves 80 - 24 = 56 for the text.
constexpr int kTextMargin = 12;

}  // namespace

RoundedRectButton::RoundedRectButton(const QSizeF& size, QGraphicsItem* parent)
    : ShapedButton(size, Outline::RoundedRect, parent), textPen(GraphicsStyle::instance().accentTextColor) {}

RoundedRectButton* RoundedRectButton::createFilled(const QSizeF& size, const QString& text, QGraphicsItem* parent) {
    auto* button = new RoundedRectButton(size, parent);
    button->setText(text);
    // Unchecked, paint() would ignore both the pen and the brush set below.
    button->setChecked(true);
    button->setTextPen(QPen(Qt::white));
    button->setFillBrush(GraphicsStyle::instance().accentTextColor);
    return button;
}

void RoundedRectButton::setText(const QString& text) {
    buttonText = text;
    update();
    // accessibleName() returns buttonText, so the new text has to be stored before the change is
    // announced.
    announceNameChange();
}

void RoundedRectButton::setTextPen(const QPen& pen) {
    textPen = pen;
    update();
}

void RoundedRectButton::setFillBrush(const QBrush& brush) {
    fillBrush = brush;
    update();
}

void RoundedRectButton::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    if (isChecked()) {
        painter->fillPath(buttonPath, fillBrush);
        painter->setPen(textPen);
    } else {
        painter->setPen(Qt::white);
    }
    const QFont font = GraphicsStyle::yaHei(13, 63);
    painter->setFont(font);
    // A text too long for the button ends in an ellipsis instead of its
    // edges.
    const int room = static_cast<int>(buttonRect.width()) - 2 * kTextMargin;
    painter->drawText(buttonRect, Qt::AlignCenter, QFontMetrics(font).elidedText(buttonText, Qt::ElideRight, room));
    paintFocusFrame(painter, focusOutline());
}
