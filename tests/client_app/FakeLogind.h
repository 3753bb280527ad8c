// A stand-in for logind's manager on a private system bus: its Inhibit hands
// out the write end of a pipe as the lock, so that a test sees the lock end
// as a hang-up on the read end. GUI thread of the test.
#pragma once

#include <QDBusUnixFileDescriptor>
#include <QObject>

class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    ~FakeLogind() override;

    // The last lock handed out is still held by its taker.
    bool lockOpen() const;
    QString what, mode;

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& inhibitWhat, const QString& who, const QString& why,
                                    const QString& inhibitMode);

private:
    int readEnd_ = -1;
};
