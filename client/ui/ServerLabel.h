// A row of the host panel: a click on its info icon at the right end asks for
// the host's details, a click anywhere else picks the host.
#pragma once

#include "HostLabel.h"

class ServerLabel : public HostLabel {
    Q_OBJECT
public:
    ServerLabel(int index, const QString& text, QGraphicsItem* parent);

signals:
    void info(int index);

protected:
    void releasedAt(const QPointF& pos) override;
};
