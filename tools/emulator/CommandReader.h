#pragma once

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

// Reads commands from standard input, one per line, without blocking the
// event loop. At the end of input it just stops reading: a script that runs
// the emulator with no input at all must not make it quit.
class CommandReader : public QObject {
    Q_OBJECT

public:
    explicit CommandReader(QObject* parent = nullptr);

signals:
    void lineReceived(const QString& line);

private:
    void readAvailable();

    QSocketNotifier* notifier_;
    QByteArray pending_;
};
