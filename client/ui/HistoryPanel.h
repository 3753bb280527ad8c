// The page listing the remembered hosts: a click on a row shows its details,
// from where the user may delete it. Rows are rebuilt from the history list
// each time the page opens and after every deletion, so row i is always
// entry i.
#pragma once

#include "ListPanel.h"

#include <QObject>

class HistoryList;
class ServerInfoWindow;

class HistoryPanel : public ListPanel {
    Q_OBJECT
public:
    // Does not own history; deletions go through its removeAt.
    HistoryPanel(HistoryList* history, QGraphicsItem* parent);

    void rebuild();
    // Closes the details box if it is open, else the page (Escape).
    void stepBack();

private slots:
    void selectSlot(int index);
    // Back to the host list.
    void r();
    // Deletes the host whose details are shown.
    void d();

private:
    HistoryList* const history;
    ServerInfoWindow* details = nullptr;
    int selectedIndex = -1;
};
