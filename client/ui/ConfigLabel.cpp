/*
 * Paints a list entry from left to right: the mark, the caption, then the detail in whatever width
 * is left.
 */
#include "ConfigLabel.h"

#include "GraphicsStyle.h"

#include <QPainter>

namespace {

constexpr qreal kDetailGap = 12;

}  // namespace

void ConfigLabel::setDetail(const QString& detail) {
    detailText = detail;
    setAccessibleName(detail.isEmpty() ? text : text + QLatin1Char(' ') + detail);
    update();
}

ConfigLabel::ConfigLabel(const QString& text, QGraphicsItem* parent) : GraphicsButton(parent), text(text) {
    // All three heights are equal, so the layout cannot stretch or squeeze the row.
    setMinimumHeight(34);
    setPreferredHeight(34);
    setMaximumHeight(34);
    setAccessibleName(text);
}

void ConfigLabel::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const GraphicsStyle& style = GraphicsStyle::instance();
    painter->setPen(style.greyColor);
    if (isChecked())
        painter->drawPixmap(5, 5, style.checkPixmap);
    else
        painter->drawEllipse(QRect(5, 5, 24, 24));
    painter->setFont(GraphicsStyle::yaHei(10, 63));
    painter->drawText(QPointF(36, 21), text);
    if (detailText.isEmpty())
        return;
    // Measured while the caption's font is still set; after the switch to the smaller font the
    // result would be too short.
    const qreal captionEnd = 36 + painter->fontMetrics().horizontalAdvance(text);
    painter->setPen(style.rowTextColor);
    painter->setFont(GraphicsStyle::yaHei(9));
    // A window's title may be long: it ends in an ellipsis at the edge.
    const qreal detailStart = captionEnd + kDetailGap;
    // In a row 536 wide, a caption 64 wide ends at 100, so the detail starts at 112 and has 424
    // left. A negative rest counts as 0.
    const QString shown = painter->fontMetrics().elidedText(detailText, Qt::ElideRight,
                                                            int(qMax<qreal>(0, size().width() - detailStart)));
    painter->drawText(QPointF(detailStart, 21), shown);
}
