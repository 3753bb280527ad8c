// Turns SIGTERM, SIGINT and SIGHUP (log-out, Ctrl+C, a closed terminal, a
// service stopped) into a request to quit on the GUI thread, so that the
// program ends as when the user quits: the client hangs up and saves its
// history, the receiver gives the desktop's blanking back. GUI thread.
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
