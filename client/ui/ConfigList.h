// One list of choices in the configuration window: a column of entries of
// which the last one clicked carries the tick.
#pragma once

#include "GraphicsWidget.h"

class ConfigLabel;
class QGraphicsLinearLayout;

class ConfigList : public GraphicsWidget {
    Q_OBJECT

public:
    explicit ConfigList(QGraphicsItem* parent);

    void addItem(const QString& text);
    // Gives entry index the tick and takes it from the others; emits nothing.
    void select(int index);
    int count() const;
    // Entry index, null outside 0..count()-1.
    ConfigLabel* entry(int index) const;

signals:
    // The user clicked entry index, also when it already had the tick.
    void selected(int index);

private slots:
    void clicked();

private:
    QGraphicsLinearLayout* layout_;
};
