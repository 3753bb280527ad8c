// Works the configuration window with the mouse: its tabs from top to bottom
// and the entries of the list on show.
#pragma once

#include <QList>

class ConfigLabel;
class ConfigLabelButton;
class ConfigList;
class ConfigWindow;
class QGraphicsItem;

class ConfigWindowDriver {
public:
    enum Tab { ModeTab, CaptureTab, AudioTab, ScreenTab };

    explicit ConfigWindowDriver(ConfigWindow* window) : window_(window) {}

    // The configuration window on screen, if any.
    static ConfigWindow* shown();

    ConfigLabelButton* tab(int index) const;
    // The one list on show; null when none or more than one is.
    ConfigList* visibleList() const;
    static QList<ConfigLabel*> entries(ConfigList* list);
    QList<ConfigLabel*> visibleEntries() const { return entries(visibleList()); }
    // A press and release on the item's centre; false if it is not shown.
    bool click(QGraphicsItem* item) const;
    // Opens the tab (unless it is open) and clicks its entry.
    bool choose(Tab tab, int entry) const;

private:
    ConfigWindow* window_;
};
