// The TaviClient program run as a user starts it, for the tests that watch
// it from outside: in a working directory of the test's, with a private
// runtime directory (so its instance name is its own), on the display the
// test runs on.
#pragma once

#include <QProcess>
#include <QString>

class ClientProgram {
public:
    // workDir holds the settings (TaviClient.ini, log.properties).
    explicit ClientProgram(const QString& workDir);
    ~ClientProgram();  // kills it if it still runs

    // Starts it and waits until it holds its instance name.
    bool start();
    QProcess& process() { return process_; }
    qint64 pid() const { return process_.processId(); }
    // The id of its main window on the display, 0 while it shows none.
    quint32 mainWindow() const;
    // Its resident memory now, in KiB; -1 once it is gone.
    qint64 residentKiB() const;

private:
    QString workDir_;
    QString runtimeDir_;
    QProcess process_;
};
