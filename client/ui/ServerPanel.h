// The page on which the user picks the receiver to mirror to: one row per
// known host, and the overlays laid over it (menu, history page, manual setup
// box, host details). It decides nothing about hosts; it reports the row
// clicked, or -1 when closed. It takes the keyboard focus while shown, and
// Escape closes the topmost overlay, or the panel itself.
#pragma once

#include "ListPanel.h"
#include "ServerList.h"

#include <QCollator>
#include <QObject>
#include <QUrl>

class HistoryList;
class HistoryPanel;
class QGraphicsTextItem;
class ServerInfoWindow;
class ServerPanelMenu;
class SetupWindow;

class ServerPanel : public ListPanel {
    Q_OBJECT
public:
    // Owns neither list; row i stands for entry i of hosts as long as the
    // row exists. The history page deletes entries of history.
    ServerPanel(const ServerList* hosts, HistoryList* history, QGraphicsItem* parent);

    // Call whenever the host list is emptied, which is when a sweep starts.
    void resetList();
    // Adds a row showing info's name that reports index when clicked (with
    // the address when another host has the same name or serial); while the
    // panel is hidden, the rows wait until it is shown. The rows stand in
    // the order of their names as the user's language sorts them (numbers in
    // them by value where it can), then of their addresses, whatever order
    // the hosts answer a sweep in: each keeps its place from one sweep to
    // the next.
    void addServer(int index, const ServerList::ServerInfo& info);
    // Whether the latest sweep could send on any network. While it could not
    // and no host is listed, the empty list says so.
    void setNetworkAvailable(bool available);

    // An empty list says that it is searching until this many sweeps in a row
    // have ended without an answer; then that none was found, and what to do.
    static constexpr int kFruitlessSweepsBeforeNoneFound = 2;

signals:
    void selected(int index);
    void manualSetupServer(QUrl url);

private slots:
    void historySlot();
    void historyCloseSlot();
    void manualSetupServerSlot();
    void selectSlot(int index);
    void quit();
    void menuRequest();
    void showInfo(int index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    void hideOverlays();
    void updateEmptyNotice();
    void placeServerRow(int index, const ServerList::ServerInfo& info);
    // How many of the rows of hosts before index stand above info's.
    int placeOf(int index, const ServerList::ServerInfo& info) const;
    // One row per host.
    void rebuildRows();

    const ServerList* const hosts;
    QCollator namesOrder;
    ServerPanelMenu* menu = nullptr;
    SetupWindow* setupBox = nullptr;
    HistoryPanel* historyPanel = nullptr;
    ServerInfoWindow* details = nullptr;
    QGraphicsTextItem* emptyNotice = nullptr;
    bool networkAvailable = true;
    bool sweeping = false;    // a sweep has started since the panel was built
    bool answered = false;    // a host was added since the sweep started
    int fruitlessSweeps = 0;  // ended in a row without an answer
};
