// The box in which the user types the address (and optionally the port) of a
// receiver that broadcast discovery does not find. It checks nothing: the
// text is read as the authority part of a URL and handed on.
#pragma once

#include "GraphicsWidget.h"

#include <QObject>
#include <QUrl>

class GraphicsLineEditItem;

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
};
