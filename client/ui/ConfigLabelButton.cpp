/*
 * Paints a 230 by 53 tab whose fill and text colour both follow the checked state: white text on
 * the accent fill, or the row colour on no fill. The fill is painted first, under the text.
 */
#include "ConfigLabelButton.h"

#include "GraphicsStyle.h"

#include <QPainter>

ConfigLabelButton::ConfigLabelButton(const QString& text, QGraphicsItem* parent) : GraphicsButton(parent), text(text) {
    resize(230, 53);
    setAccessibleName(text);
}

void ConfigLabelButton::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const GraphicsStyle& style = GraphicsStyle::instance();
    if (isChecked())
        painter->fillRect(boundingRect(), style.accentTextColor);
    painter->setPen(isChecked() ? QColor(Qt::white) : style.rowTextColor);
    painter->setFont(GraphicsStyle::yaHei(13, 63));
    painter->drawText(boundingRect(), Qt::AlignCenter, text);
}
