/*
 * Builds a white page whose rows sit in a tall column inside a clipping content area. Scrolling
 * moves the column, while scrollOffset and scrollLimit decide whether another step is allowed.
 * clearRows() creates the column and its layout, so it must run before rows are inserted or
 * placed.
 */
#include "ListPanel.h"

#include "GraphicsStyle.h"
#include "PanelDecor.h"

#include <QGraphicsLineItem>
#include <QGraphicsLinearLayout>
#include <QGraphicsScene>
#include <QGraphicsSceneWheelEvent>
#include <QPalette>
#include <cmath>

namespace {

const QSizeF kPanelSize(322, 570);
const QRectF kContentArea(0, 60, 322, 500);
const QSizeF kColumnSize(322, 1000);
// Each row adds 50: 8 rows give -40, so nothing scrolls down; 10 rows give 60.
const int kEmptyScrollLimit = -440;
const qreal kPopupGap = 4;

}  // namespace

ListPanel::ListPanel(const QString& title, QGraphicsItem* parent) : QGraphicsWidget(parent) {
    resize(kPanelSize);
    QPalette background = palette();
    background.setBrush(QPalette::Window, Qt::white);
    setPalette(background);
    setAutoFillBackground(true);

    PanelDecor::addTitle(title, QPointF(25, 21), this);
    auto* line = new QGraphicsLineItem(0, 57, 322, 57, this);
    line->setPen(QPen(GraphicsStyle::instance().accentColor));

    contentArea = new QGraphicsWidget(this);
    contentArea->setGeometry(kContentArea);
    contentArea->setFlag(QGraphicsItem::ItemClipsChildrenToShape);
}

qreal ListPanel::rowsTop() { return kContentArea.top(); }

void ListPanel::clearRows() {
    // Takes the old rows and their layout with it; on the first call the pointer is null and
    // nothing happens.
    delete column;
    column = new QGraphicsWidget(contentArea);
    column->resize(kColumnSize);
    columnLayout = new QGraphicsLinearLayout(Qt::Vertical, column);
    columnLayout->setSpacing(0);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    scrollOffset = 0;
    scrollLimit = kEmptyScrollLimit;
}

void ListPanel::appendRow(QGraphicsWidget* row) { insertRow(columnLayout->count(), row); }

void ListPanel::insertRow(int place, QGraphicsWidget* row) {
    columnLayout->insertItem(place, row);
    scrollLimit += kRowHeight;
}

void ListPanel::placeRows() { columnLayout->activate(); }

void ListPanel::setRowsVisible(bool visible) { contentArea->setVisible(visible); }

void ListPanel::placeBeside(QGraphicsWidget* popup, const QGraphicsItem* row) const {
    // Mapping through the scrolled column gives the row's present place on the panel.
    const QRectF rowArea = row->mapRectToItem(this, row->boundingRect());
    // The panel is taller than the window it lies in; only the window shows.
    const qreal visibleBottom = scene() ? mapFromScene(scene()->sceneRect().bottomLeft()).y() : size().height();
    qreal top = rowArea.bottom() + kPopupGap;
    if (top + popup->size().height() > visibleBottom)
        top = qMax(kContentArea.top(), rowArea.top() - kPopupGap - popup->size().height());
    popup->setPos(popup->pos().x(), top);
}

void ListPanel::wheelEvent(QGraphicsSceneWheelEvent* event) {
    event->accept();
    if (event->orientation() != Qt::Vertical)
        return;
    const int delta = event->delta();
    // A notch of 120 gives 30. Flooring rounds towards minus infinity, so -15 gives -4 while 2
    // gives 0.
    const int step = static_cast<int>(std::floor(delta / 4.0));
    if ((delta > 0 && scrollOffset > 0) || (delta < 0 && scrollOffset < scrollLimit)) {
        column->moveBy(0, step);
        // Opposite signs: a wheel turn of -120 moves the column up 30 and raises the offset by 30.
        scrollOffset -= step;
    }
}
