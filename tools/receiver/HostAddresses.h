#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

// The IPv4 addresses of this machine's interfaces that are up, loopback
// left out: what a user types to add the receiver by hand. Looked at again
// every few seconds, since a cable or a DHCP lease can change them while the
// receiver runs; changed is emitted only when they did. GUI thread.
class HostAddresses : public QObject {
    Q_OBJECT

public:
    explicit HostAddresses(QObject* parent = nullptr);

    const QStringList& addresses() const { return addresses_; }
    static QStringList current();

signals:
    void changed(const QStringList& addresses);

private:
    void refresh();

    QStringList addresses_;
    QTimer poll_;
};
