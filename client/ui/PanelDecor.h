// The pieces the client's panels and boxes are framed with.
#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>

class QGraphicsItem;
class QGraphicsRectItem;
class QGraphicsSimpleTextItem;

class PanelDecor {
public:
    // An accent title in the panel font at pos.
    static QGraphicsSimpleTextItem* addTitle(const QString& text, const QPointF& pos, QGraphicsItem* parent);
    // A white box with an accent outline, filling (0, 0, size).
    static QGraphicsRectItem* addFrame(const QSizeF& size, QGraphicsItem* parent);
};
