/*
 * Keeps a column of labels and moves a single tick among them. The layout is the only record of
 * the entries, so an entry's index is its place there. A click passes from the label through the
 * clicked slot to the selected signal.
 */
#include "ConfigList.h"

#include <QGraphicsLinearLayout>

#include "ConfigLabel.h"

ConfigList::ConfigList(QGraphicsItem* parent)
    : GraphicsWidget(parent), layout_(new QGraphicsLinearLayout(Qt::Vertical)) {
    resize(571, 527);
    layout_->setContentsMargins(25, 15, 10, 10);
    layout_->setSpacing(3);
    setLayout(layout_);
}

void ConfigList::addItem(const QString& text) {
    // Needs no parent here: the layout, already set on this widget, makes the label its child.
    auto* label = new ConfigLabel(text, nullptr);
    connect(label, SIGNAL(clicked()), this, SLOT(clicked()));
    layout_->addItem(label);
}

void ConfigList::select(int index) {
    for (int i = 0; i < count(); ++i) {
        ConfigLabel* label = entry(i);
        label->setChecked(i == index);
        label->update();
    }
}

int ConfigList::count() const { return layout_->count(); }

ConfigLabel* ConfigList::entry(int index) const {
    if (index < 0 || index >= layout_->count())
        return nullptr;
    return dynamic_cast<ConfigLabel*>(layout_->itemAt(index));
}

void ConfigList::clicked() {
    auto* sender = dynamic_cast<ConfigLabel*>(QObject::sender());
    if (!sender)
        return;
    sender->setChecked(true);
    for (int index = 0; index < layout_->count(); ++index) {
        ConfigLabel* label = entry(index);
        // Emitted inside the loop, so entries below the sender are unticked only after directly
        // connected slots return.
        if (label == sender)
            emit selected(index);
        else
            label->setChecked(false);
    }
}
