/*
 * Lays out a framed box with captions on the left and values in one column beside them. The
 * constructor measures the captions once to find that column and leaves the values empty;
 * setInfo() fills them and can be called again for another host. Name and serial are shortened to
 * the space right of the column, while the address is set as it comes.
 */
#include "ServerInfoWindow.h"

#include "ConfigCloseButton.h"
#include "GraphicsStyle.h"
#include "PanelDecor.h"
#include "ReceiverName.h"
#include "RoundedRectButton.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGraphicsSimpleTextItem>

namespace {

constexpr qreal kValuesLeft = 80;
constexpr qreal kMinimumGap = 6;
// The same width as the constructor passes to resize(); if one changes without the other, texts
// are cut at the wrong place.
constexpr qreal kBoxWidth = 280;
constexpr qreal kRightMargin = 12;

// A name or serial from the network, as ReceiverName shows it; what does not
// fit the box ends in an ellipsis, and the tooltip holds it whole.
void setReceiverText(QGraphicsSimpleTextItem* item, const QString& text) {
    const QString shown = ReceiverName::shown(text);
    // Depends on the item's position, so the item must already stand in its column: at x = 80 the
    // room is 280 - 80 - 12 = 188.
    const int room = static_cast<int>(kBoxWidth - item->x() - kRightMargin);
    item->setText(QFontMetrics(item->font()).elidedText(shown, Qt::ElideRight, room));
    item->setToolTip(shown);
}

QGraphicsSimpleTextItem* addText(const QString& text, const QPointF& pos, QGraphicsItem* parent) {
    auto* item = new QGraphicsSimpleTextItem(text, parent);
    item->setFont(GraphicsStyle::yaHei(11));
    item->setPos(pos);
    return item;
}

// The values line up one space after the widest caption, however long a
// translation makes it, and never left of where the short captions put them.
qreal valueColumn(const QList<QGraphicsSimpleTextItem*>& captions) {
    qreal right = 0;
    for (const QGraphicsSimpleTextItem* caption : captions)
        right = qMax(right, caption->x() + caption->boundingRect().width());
    // first() needs a list that is not empty. With a space 4 wide the gap is the minimum of 6:
    // captions ending at 70 give 76 and so column 80, captions ending at 100 give 106.
    const qreal space = QFontMetricsF(captions.first()->font()).horizontalAdvance(QLatin1Char(' '));
    return qMax<qreal>(kValuesLeft, right + qMax<qreal>(space, kMinimumGap));
}

}  // namespace

ServerInfoWindow::ServerInfoWindow(bool deletable, QGraphicsItem* parent) : GraphicsWidget(parent) {
    // The 35 extra pixels hold the delete button, which reaches from 125 to 151.
    resize(280, deletable ? 165 : 130);
    PanelDecor::addFrame(size(), this);
    PanelDecor::addTitle(tr("主机详细信息"), QPointF(15, 15), this);

    auto* close = new ConfigCloseButton(GraphicsStyle::instance().accentColor, this);
    close->setPos(245, 15);
    connect(close, SIGNAL(clicked()), this, SLOT(close()));

    const QList<QGraphicsSimpleTextItem*> captions = {addText(tr("主机名:"), QPointF(20, 45), this),
                                                      addText(tr("IP地址:"), QPointF(20, 70), this),
                                                      addText(tr("序列号:"), QPointF(20, 95), this)};
    const qreal valuesLeft = valueColumn(captions);
    nameValue = addText(QString(), QPointF(valuesLeft, 45), this);
    ipValue = addText(QString(), QPointF(valuesLeft, 70), this);
    serialValue = addText(QString(), QPointF(valuesLeft, 95), this);

    if (deletable) {
        auto* remove = RoundedRectButton::createFilled(QSizeF(80, 26), tr("删除主机"), this);
        remove->setPos(100, 125);
        // The click is passed straight on as accept(); the box itself neither deletes the host nor
        // closes here.
        connect(remove, SIGNAL(clicked()), this, SIGNAL(accept()));
    }
}

void ServerInfoWindow::setInfo(const ServerList::ServerInfo& info) {
    setReceiverText(nameValue, info.name);
    ipValue->setText(info.ip);
    setReceiverText(serialValue, info.serial);
    update();
}
