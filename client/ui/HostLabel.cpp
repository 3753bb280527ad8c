/*
 * Draws one fixed-height row and turns a press and release on it into clicked() with the row's
 * index. The release goes through releasedAt(), which a subclass can override to treat parts of
 * the row differently.
 */
#include "HostLabel.h"

#include "GraphicsStyle.h"
#include "ListPanel.h"
#include "ReceiverName.h"

#include <QApplication>
#include <QGraphicsLineItem>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

namespace {

constexpr int kTextLeft = 25;
constexpr int kRowWidth = 322;

}  // namespace

HostLabel::HostLabel(int index, const QString& text, QGraphicsItem* parent)
    : QGraphicsWidget(parent), rowIndex(index), rowText(ReceiverName::shown(text)), textWidth(kRowWidth - kTextLeft) {
    setToolTip(rowText);
    // Equal limits fix the height; ListPanel adds the same kRowHeight to its scroll limit for each
    // row.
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
    const QString cut = QFontMetrics(font).elidedText(rowText, Qt::ElideRight, textWidth);
    painter->drawText(QRect(kTextLeft, 0, textWidth, ListPanel::kRowHeight), Qt::AlignLeft | Qt::AlignVCenter, cut);
}

void HostLabel::mousePressEvent(QGraphicsSceneMouseEvent*) {}

// The pressed row gets the release even when the pointer has left it, so the position decides
// whether this was a click.
void HostLabel::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    if (shape().contains(event->pos()))
        releasedAt(event->pos());
}

void HostLabel::releasedAt(const QPointF&) { emit clicked(rowIndex); }
