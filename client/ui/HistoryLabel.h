// A row of the history panel; a click shows the remembered host's details.
#pragma once

#include "HostLabel.h"

class HistoryLabel : public HostLabel {
    Q_OBJECT
public:
    HistoryLabel(int index, const QString& text, QGraphicsItem* parent);
};
