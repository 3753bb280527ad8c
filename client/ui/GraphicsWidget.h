// Base of the client's drawn controls and boxes: cached in device
// coordinates, so every change of what it draws must be followed by update(),
// and it takes every mouse press, so a press on it neither reaches the items
// beneath nor drags the window.
#pragma once

#include <QGraphicsWidget>

class GraphicsWidget : public QGraphicsWidget {
public:
    explicit GraphicsWidget(QGraphicsItem* parent);

protected:
    // Keeps the press accepted: the item becomes the mouse grabber and gets
    // the release.
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
};
