#include "ConfigLabel.h"

#include "GraphicsStyle.h"

#include <QPainter>

ConfigLabel::ConfigLabel(const QString& text, QGraphicsItem* parent) : GraphicsButton(parent), text(text) {
    setMinimumHeight(34);
    setPreferredHeight(34);
    setMaximumHeight(34);
    setAccessibleName(text);
}

void ConfigLabel::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const GraphicsStyle& style = GraphicsStyle::instance();
    painter->setPen(style.greyColor);
    if (isChecked())
        painter->drawPixmap(5, 5, style.checkPixmap);
    else
        painter->drawEllipse(QRect(5, 5, 24, 24));
    painter->setFont(GraphicsStyle::yaHei(10, 63));
    painter->drawText(QPointF(36, 21), text);
}
