/*
 * Builds a menu entry from a centred caption, which also serves as its accessible name.
 */
#include "ServerPanelMenuItem.h"

#include "GraphicsStyle.h"

#include <QBrush>
#include <QGraphicsSimpleTextItem>

ServerPanelMenuItem::ServerPanelMenuItem(const QString& text, QGraphicsItem* parent) : GraphicsButton(parent) {
    resize(134, 42);
    setAccessibleName(text);
    auto* caption = new QGraphicsSimpleTextItem(text, this);
    caption->setFont(GraphicsStyle::yaHei(11, 57));
    caption->setBrush(GraphicsStyle::instance().accentTextColor);
    // Measured after the font is set; a caption 60 wide then starts at (134 - 60) / 2 = 37.
    const QRectF bounds = caption->boundingRect();
    caption->setPos((size().width() - bounds.width()) / 2, (size().height() - bounds.height()) / 2);
}
