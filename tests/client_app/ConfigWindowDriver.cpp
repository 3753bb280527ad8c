#include "ConfigWindowDriver.h"

#include <QApplication>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QtTest>
#include <algorithm>

#include "ConfigLabel.h"
#include "ConfigLabelButton.h"
#include "ConfigList.h"
#include "ConfigWindow.h"

ConfigWindow* ConfigWindowDriver::shown() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<ConfigWindow*>(widget);
        if (window && window->isVisible())
            return window;
    }
    return nullptr;
}

ConfigLabelButton* ConfigWindowDriver::tab(int index) const {
    QList<ConfigLabelButton*> tabs;
    for (QGraphicsItem* item : window_->scene()->items()) {
        if (auto* button = dynamic_cast<ConfigLabelButton*>(item))
            tabs << button;
    }
    std::sort(tabs.begin(), tabs.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
    return tabs.value(index);
}

ConfigList* ConfigWindowDriver::visibleList() const {
    ConfigList* shownList = nullptr;
    for (QGraphicsItem* item : window_->scene()->items()) {
        auto* list = dynamic_cast<ConfigList*>(item);
        if (list && list->isVisible()) {
            if (shownList)
                return nullptr;
            shownList = list;
        }
    }
    return shownList;
}

QList<ConfigLabel*> ConfigWindowDriver::entries(ConfigList* list) {
    QList<ConfigLabel*> labels;
    if (!list)
        return labels;
    for (int i = 0; i < list->layout()->count(); ++i)
        labels << dynamic_cast<ConfigLabel*>(list->layout()->itemAt(i));
    return labels;
}

bool ConfigWindowDriver::click(QGraphicsItem* item) const {
    if (!item || !item->isVisible())
        return false;
    QTest::mouseClick(window_->viewport(), Qt::LeftButton, {},
                      window_->mapFromScene(item->sceneBoundingRect().center()));
    return true;
}

bool ConfigWindowDriver::choose(Tab chosen, int entry) const {
    ConfigLabelButton* button = tab(chosen);
    if (!button || (!button->isChecked() && !click(button)))
        return false;
    return click(visibleEntries().value(entry));
}
