#include "MenuButton.h"

#include <QGraphicsPixmapItem>

MenuButton::MenuButton(QGraphicsItem* parent) : GraphicsButton(parent) {
    auto* icon = new QGraphicsPixmapItem(QPixmap(QStringLiteral(":/windows/menu.png")), this);
    resize(icon->boundingRect().size());
    setAccessibleName(tr("菜单"));
}
