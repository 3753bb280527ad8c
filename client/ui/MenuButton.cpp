/*
 * Shows the menu icon as a child item and takes its size from the icon.
 */
#include "MenuButton.h"

#include "GraphicsStyle.h"

#include <QGraphicsPixmapItem>

MenuButton::MenuButton(QGraphicsItem* parent) : GraphicsButton(parent) {
    auto* icon = new QGraphicsPixmapItem(GraphicsStyle::pixmap(QStringLiteral(":/windows/menu.png")), this);
    resize(icon->boundingRect().size());
    setAccessibleName(tr("菜单"));
}
