// Turns SIGTERM, SIGINT and SIGHUP (log-out, Ctrl+C, a closed terminal) into
// an orderly end of the event loop, so the program hangs up and saves its
// history as when the user quits.
#pragma once

#include <QObject>

class QSocketNotifier;

class TerminationSignals : public QObject {
    Q_OBJECT

public:
    // Installs the handlers; the signals then quit the application.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

private:
    void onSignalled();

    QSocketNotifier* notifier_ = nullptr;
};
