// A captioned button with rounded corners. Checked, it is a rounded rectangle
// filled with fillBrush and captioned with textPen; unchecked, only a white
// caption over whatever lies beneath.
#pragma once

#include "ShapedButton.h"

#include <QBrush>
#include <QPen>
#include <QString>

class RoundedRectButton : public ShapedButton {
public:
    RoundedRectButton(const QSizeF& size, QGraphicsItem* parent);

    // A checked button with a white caption on an accent fill: the "save"
    // and "delete" buttons of the small boxes.
    static RoundedRectButton* createFilled(const QSizeF& size, const QString& text, QGraphicsItem* parent);

    const QString& text() const { return buttonText; }
    // Its caption.
    QString accessibleName() const override { return buttonText; }

    // Each setter repaints the button.
    void setText(const QString& text);
    void setTextPen(const QPen& pen);
    void setFillBrush(const QBrush& brush);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QString buttonText;
    QPen textPen;
    QBrush fillBrush{Qt::white};
};
