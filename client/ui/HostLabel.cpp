#include "HostLabel.h"

#include "GraphicsStyle.h"
#include "ListPanel.h"

#include <QApplication>
#include <QGraphicsLineItem>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

HostLabel::HostLabel(int index, const QString& text, QGraphicsItem* parent)
    : QGraphicsWidget(parent), rowIndex(index), rowText(text) {
    setMinimumHeight(ListPanel::kRowHeight);
    setPreferredHeight(ListPanel::kRowHeight);
    setMaximumHeight(ListPanel::kRowHeight);
    auto* separator = new QGraphicsLineItem(0, 49, 322, 49, this);
    separator->setPen(QPen(GraphicsStyle::instance().rowSeparatorColor));
}

void HostLabel::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    QFont font = QApplication::font();
    font.setPointSize(11);
    font.setWeight(63);
    painter->setPen(GraphicsStyle::instance().rowTextColor);
    painter->setFont(font);
    painter->drawText(QRect(25, 0, 300, 50), Qt::AlignLeft | Qt::AlignVCenter, rowText);
}

void HostLabel::mousePressEvent(QGraphicsSceneMouseEvent*) {}

void HostLabel::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    if (shape().contains(event->pos()))
        releasedAt(event->pos());
}

void HostLabel::releasedAt(const QPointF&) { emit clicked(rowIndex); }
