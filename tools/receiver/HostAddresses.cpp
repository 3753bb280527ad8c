/*
 * Polls the system's interfaces on a timer and compares the result with the list it holds. The
 * constructor fills that list without a signal, so an owner reads addresses() once and then
 * follows changed.
 */
#include "HostAddresses.h"

#include <QNetworkInterface>

namespace {

constexpr int kPollMs = 2000;

}  // namespace

HostAddresses::HostAddresses(QObject* parent) : QObject(parent), addresses_(current()) {
    connect(&poll_, &QTimer::timeout, this, &HostAddresses::refresh);
    poll_.start(kPollMs);
}

QStringList HostAddresses::current() {
    QStringList addresses;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !entry.ip().isLoopback())
                addresses << entry.ip().toString();
        }
    }
    // A fixed order without repeats lets refresh compare whole lists: the same addresses reported
    // in another order count as no change.
    addresses.sort();
    addresses.removeDuplicates();
    return addresses;
}

void HostAddresses::refresh() {
    QStringList now = current();
    if (now == addresses_)
        return;
    addresses_ = std::move(now);
    emit changed(addresses_);
}
