/*
 * Turns the history list into rows and lets a click open a details box, whose accept signal
 * deletes that entry. selectedIndex carries the choice from selectSlot() to d().
 */
#include "HistoryPanel.h"

#include "HistoryLabel.h"
#include "HistoryList.h"
#include "ReturnButton.h"
#include "ServerInfoWindow.h"

HistoryPanel::HistoryPanel(HistoryList* history, QGraphicsItem* parent)
    : ListPanel(tr("历史保存主机"), parent), history(history) {
    rebuild();

    auto* back = new ReturnButton(this);
    back->setPos(280, 21);
    connect(back, SIGNAL(clicked()), this, SLOT(r()));

    details = new ServerInfoWindow(true, this);
    details->setPos(21, 80);
    details->hide();
    connect(details, SIGNAL(accept()), this, SLOT(d()));
}

void HistoryPanel::rebuild() {
    clearRows();
    for (int i = 0; i < history->count(); ++i) {
        auto* row = new HistoryLabel(i, history->entry(i).name, nullptr);
        connect(row, SIGNAL(clicked(int)), this, SLOT(selectSlot(int)));
        appendRow(row);
    }
}

void HistoryPanel::selectSlot(int index) {
    if (index < 0 || index >= history->count())
        return;
    selectedIndex = index;
    details->setInfo(history->entry(index));
    // sender() is the clicked row; on a direct call it is null and the box keeps its last
    // position.
    if (const auto* row = qobject_cast<const QGraphicsWidget*>(sender()))
        placeBeside(details, row);
    details->show();
}

void HistoryPanel::stepBack() {
    if (details->isVisible())
        details->hide();
    else
        r();
}

void HistoryPanel::r() {
    hide();
    // Hidden in its own right, so the box does not reappear with the page.
    details->hide();
}

void HistoryPanel::d() {
    details->hide();
    history->removeAt(selectedIndex);
    // Rows keep the index they were made with, so they must be made anew after a removal.
    rebuild();
}
