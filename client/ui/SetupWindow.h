// The box in which the user types the address (and optionally the port) of a
// receiver that broadcast discovery does not find. The text is read as the
// authority part of a URL; an address that is no IPv4 address keeps the box
// open with what was typed and says what is expected.
#pragma once

#include "GraphicsWidget.h"

#include <QObject>
#include <QUrl>

class GraphicsLineEditItem;
class QGraphicsSimpleTextItem;

class SetupWindow : public GraphicsWidget {
    Q_OBJECT
public:
    explicit SetupWindow(QGraphicsItem* parent);

signals:
    void setup(QUrl url);

private slots:
    void saveClicked();

private:
    GraphicsLineEditItem* input = nullptr;
    QGraphicsSimpleTextItem* problem = nullptr;
};
