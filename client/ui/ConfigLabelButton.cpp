#include "ConfigLabelButton.h"

#include "GraphicsStyle.h"

#include <QPainter>

ConfigLabelButton::ConfigLabelButton(const QString& text, QGraphicsItem* parent) : GraphicsButton(parent), text(text) {
    resize(230, 53);
}

void ConfigLabelButton::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const GraphicsStyle& style = GraphicsStyle::instance();
    if (isChecked())
        painter->fillRect(boundingRect(), style.accentColor);
    painter->setPen(style.greyColor);
    painter->setFont(GraphicsStyle::yaHei(13, 63));
    painter->drawText(boundingRect(), Qt::AlignCenter, text);
}
