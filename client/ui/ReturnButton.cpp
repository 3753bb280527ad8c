/*
 * Builds a 21×21 button around an arrow picture; having no caption, it gets its name for screen
 * readers here.
 */
#include "ReturnButton.h"

#include "GraphicsStyle.h"

#include <QGraphicsPixmapItem>

ReturnButton::ReturnButton(QGraphicsItem* parent) : GraphicsButton(parent) {
    resize(21, 21);
    auto* icon = new QGraphicsPixmapItem(GraphicsStyle::pixmap(QStringLiteral(":/windows/return.png")), this);
    icon->setPos(1, 2);
    setAccessibleName(tr("返回"));
}
