/*
 * Extends the scene's text item with a grey example text and a signal for Return and Enter.
 */
#include "GraphicsLineEditItem.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTextDocument>

GraphicsLineEditItem::GraphicsLineEditItem(QGraphicsItem* parent) : QGraphicsTextItem(parent) {}

void GraphicsLineEditItem::setPlaceholderText(const QString& text) {
    placeholder_ = text;
    update();
}

void GraphicsLineEditItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) {
    QGraphicsTextItem::paint(painter, option, widget);
    // The test is on the document, so the example goes with the first character typed and returns
    // when the text is deleted.
    if (placeholder_.isEmpty() || !document()->isEmpty())
        return;
    // The document's own margin puts the example where typed text begins: a margin of 4 starts it
    // at (4, 4).
    const qreal margin = document()->documentMargin();
    painter->setPen(Qt::gray);
    painter->setFont(font());
    painter->drawText(boundingRect().adjusted(margin, margin, -margin, -margin), Qt::AlignLeft | Qt::AlignTop,
                      placeholder_);
}

void GraphicsLineEditItem::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Returning here keeps the key from the base class, which would insert a line break.
        emit returnPressed();
        return;
    }
    QGraphicsTextItem::keyPressEvent(event);
}
