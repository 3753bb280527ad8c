/*
 * Keeps the host rows in step with a list it reads but does not own, and switches between the
 * overlays. A sweep begins with resetList(), and addServer() follows for each host found; rows are
 * built while the panel is visible, otherwise all at once when it is shown. Rows are sorted by
 * name, yet carry the host's index in the list, which is what selected() reports. The notice for
 * an empty list is worked out again after every change that affects it.
 */
#include "ServerPanel.h"

#include "ConfigCloseButton.h"
#include "GraphicsStyle.h"
#include "HistoryPanel.h"
#include "MenuButton.h"
#include "ServerInfoWindow.h"
#include "ServerLabel.h"
#include "ServerPanelMenu.h"
#include "SetupWindow.h"

#include <QGraphicsTextItem>
#include <QKeyEvent>
#include <QTextDocument>
#include <QTextOption>

// Children are made in stacking order: each lies above those made before.
ServerPanel::ServerPanel(const ServerList* hosts, HistoryList* history, QGraphicsItem* parent)
    : ListPanel(tr("选择主机"), parent), hosts(hosts) {
    // Sorts "Room 2" before "Room 10", where plain text order would put the 10 first.
    namesOrder.setNumericMode(true);
    emptyNotice = new QGraphicsTextItem(this);
    emptyNotice->setFont(GraphicsStyle::yaHei(10));
    emptyNotice->setDefaultTextColor(GraphicsStyle::instance().rowTextColor);
    emptyNotice->setTextWidth(282);
    emptyNotice->document()->setDefaultTextOption(QTextOption(Qt::AlignHCenter));
    emptyNotice->setPos(20, 120);
    // Clicks on the rows and the background keep the keyboard on the panel.
    setFocusPolicy(Qt::ClickFocus);
    clearRows();  // no sweep yet
    updateEmptyNotice();

    auto* close = new ConfigCloseButton(GraphicsStyle::instance().accentColor, this);
    close->setPos(280, 21);
    connect(close, SIGNAL(clicked()), this, SLOT(quit()));

    auto* menuButton = new MenuButton(this);
    menuButton->setPos(250, 24);
    connect(menuButton, SIGNAL(clicked()), this, SLOT(menuRequest()));

    menu = new ServerPanelMenu(this);
    menu->setPos(178, 49);
    menu->hide();
    connect(menu, SIGNAL(historyClicked()), this, SLOT(historySlot()));
    connect(menu, SIGNAL(setupClicked()), this, SLOT(manualSetupServerSlot()));

    setupBox = new SetupWindow(this);
    setupBox->setPos(21, rowsTop());
    setupBox->hide();
    connect(setupBox, SIGNAL(setup(QUrl)), this, SIGNAL(manualSetupServer(QUrl)));

    // Covers the whole panel while shown; only the details box lies above it.
    historyPanel = new HistoryPanel(history, this);
    historyPanel->hide();
    connect(historyPanel, SIGNAL(visibleChanged()), this, SLOT(historyCloseSlot()));

    details = new ServerInfoWindow(false, this);
    details->setPos(21, 80);
    details->hide();
}

// The hosts must already be emptied, as the notice goes by their count. The first call has no
// earlier sweep to judge; if no host is ever added, the first three calls leave fruitlessSweeps at
// 0, 1 and 2, and the third brings up the none-found text.
void ServerPanel::resetList() {
    if (sweeping)
        fruitlessSweeps = answered ? 0 : fruitlessSweeps + 1;
    sweeping = true;
    answered = false;
    clearRows();
    updateEmptyNotice();
}

// The host must already be entry index of hosts: the twin check, a rebuild and the notice all read
// it from there.
void ServerPanel::addServer(int index, const ServerList::ServerInfo& info) {
    // Hidden, the panel builds no rows: it builds them all when shown. A
    // host with a twin changes the twin's row too.
    if (isVisible() && hosts->hasTwin(index))
        rebuildRows();
    else if (isVisible())
        placeServerRow(index, info);
    // Set for a hidden panel too, or the next resetList() would count this sweep as fruitless.
    answered = true;
    updateEmptyNotice();
}

// Receivers of the same name or serial are told apart by their addresses.
void ServerPanel::placeServerRow(int index, const ServerList::ServerInfo& info) {
    // Both values go into one arg() call, so a "%2" inside a name from the network stays as it is.
    const QString text = hosts->hasTwin(index) ? QStringLiteral("%1 (%2)").arg(info.name, info.ip) : info.name;
    auto* row = new ServerLabel(index, text, nullptr);
    connect(row, SIGNAL(clicked(int)), this, SLOT(selectSlot(int)));
    connect(row, SIGNAL(info(int)), this, SLOT(showInfo(int)));
    insertRow(placeOf(index, info), row);
}

// Counts just the entries before index, so rows must be added in ascending index order. Names B,
// A, C as entries 0, 1, 2 get places 0, 0 and 2: A pushes B down, then C lands below both. With
// equal name and address the earlier entry stays above.
int ServerPanel::placeOf(int index, const ServerList::ServerInfo& info) const {
    int place = 0;
    for (int i = 0; i < index; ++i) {
        const ServerList::ServerInfo& above = hosts->entry(i);
        const int byName = namesOrder.compare(above.name, info.name);
        if (byName < 0 || (byName == 0 && namesOrder.compare(above.ip, info.ip) <= 0))
            ++place;
    }
    return place;
}

void ServerPanel::rebuildRows() {
    clearRows();
    for (int i = 0; i < hosts->count(); ++i)
        placeServerRow(i, hosts->entry(i));
    placeRows();  // clickable as soon as they are shown
}

void ServerPanel::setNetworkAvailable(bool available) {
    networkAvailable = available;
    updateEmptyNotice();
}

void ServerPanel::updateEmptyNotice() {
    emptyNotice->setVisible(hosts->count() == 0);
    // A missing network outranks the sweep count, since sweeps that cannot be sent say nothing
    // about hosts.
    if (!networkAvailable)
        emptyNotice->setPlainText(tr("未连接网络，无法查找主机。请检查网络连接。"));
    else if (fruitlessSweeps >= kFruitlessSweepsBeforeNoneFound)
        emptyNotice->setPlainText(
            tr("未找到主机。\n请检查电脑与Tavi是否连接在同一网络，"
               "或点击右上角的菜单，选择“手动添加主机”，按地址添加。"));
    else
        emptyNotice->setPlainText(tr("正在查找主机…"));
}

void ServerPanel::historySlot() {
    // Filled before it is shown; showing it then runs historyCloseSlot() through visibleChanged().
    historyPanel->rebuild();
    historyPanel->show();
}

// Runs when the history page opens as well as when it closes, and hides the rows for as long as
// the page is open.
void ServerPanel::historyCloseSlot() {
    if (historyPanel->isVisible()) {
        menu->hide();
        setRowsVisible(false);
    } else {
        setRowsVisible(true);
    }
}

void ServerPanel::manualSetupServerSlot() {
    menu->hide();
    setupBox->show();
    details->hide();
}

void ServerPanel::selectSlot(int index) {
    // Before the signal, so that the panel shows no leftover overlay the next time it appears.
    hideOverlays();
    emit selected(index);
}

void ServerPanel::quit() {
    hideOverlays();
    emit selected(-1);
}

void ServerPanel::menuRequest() {
    setupBox->hide();
    // The same button opens and closes the menu; either way the setup box and details go.
    menu->setVisible(!menu->isVisible());
    details->hide();
}

// A row whose host has gone without a resetList() has nothing to show.
void ServerPanel::showInfo(int index) {
    if (index < 0 || index >= hosts->count())
        return;
    details->setInfo(hosts->entry(index));
    // sender() is the row whose info() signal led here; without one the box appears where it last
    // stood.
    if (const auto* row = qobject_cast<const QGraphicsWidget*>(sender()))
        placeBeside(details, row);
    details->show();
}

void ServerPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) {
        ListPanel::keyPressEvent(event);
        return;
    }
    // Follows the stacking order of the constructor from the top down, one overlay per key press;
    // a reordering there has to be matched here.
    if (details->isVisible())
        details->hide();
    else if (historyPanel->isVisible())
        historyPanel->stepBack();
    else if (setupBox->isVisible())
        setupBox->hide();
    else if (menu->isVisible())
        menu->hide();
    else
        quit();
}

QVariant ServerPanel::itemChange(GraphicsItemChange change, const QVariant& value) {
    // Catches up on hosts added while the panel was hidden, and takes the focus so that Escape
    // reaches keyPressEvent().
    if (change == ItemVisibleHasChanged && value.toBool()) {
        rebuildRows();
        setFocus();
    }
    return ListPanel::itemChange(change, value);
}

// Leaves out the history page, which steps back or closes on its own.
void ServerPanel::hideOverlays() {
    menu->hide();
    setupBox->hide();
    details->hide();
}
