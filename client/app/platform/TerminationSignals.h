// Turns SIGTERM, SIGINT and SIGHUP (log-out, Ctrl+C, a closed terminal) into
// a request to quit on the GUI thread, so that the program hangs up and saves
// its history as when the user quits.
#pragma once

#include <QObject>

class QSocketNotifier;

class TerminationSignals : public QObject {
    Q_OBJECT

public:
    // Installs the handlers; each signal then emits quitRequested.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void quitRequested();

private:
    void onSignalled();

    QSocketNotifier* notifier_ = nullptr;
};
