// The pause, blank and resume entries, one set for the tray's menu and the
// main button's: offered while mirroring, all but the hold in force. GUI
// thread.
#pragma once

#include <QList>
#include <QObject>

#include "MirrorController.h"

class QAction;

class HoldActions : public QObject {
    Q_OBJECT

public:
    explicit HoldActions(QObject* parent = nullptr);

    QList<QAction*> actions() const;
    void show(bool mirroring, MirrorController::Hold hold);

signals:
    void holdRequested(MirrorController::Hold hold);

private:
    QAction* add(const QString& text, MirrorController::Hold hold);

    QAction* pause_ = nullptr;
    QAction* blank_ = nullptr;
    QAction* resume_ = nullptr;
};
