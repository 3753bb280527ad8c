// The receivers that answered the current detection sweep, in order of
// arrival; a receiver's position is the index the host panel reports. Also
// home of the client's host record, ServerList::ServerInfo.
#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>

#include "StewardIntf.h"

class ServerList {
public:
    struct ServerInfo {
        QString ip;
        quint16 port = 0;
        QString name;
        QString serial;
        qint32 version = 0;  // 0: unknown (entries read from the history file)
        quint32 mask = 0;
        // History only: the receiver asked for a casting PIN when it was
        // mirrored to.
        bool pinAsked = false;

        // The record as discovery reports it; texts are UTF-8 and need not
        // be terminated inside their fields.
        static ServerInfo fromRecord(const _ServerInfo& record);
        // The record for a probe; texts are cut to their fields (at a
        // character boundary) and always terminated.
        _ServerInfo toRecord() const;

        // Same receiver in every field but the mask.
        bool sameReceiver(const ServerInfo& other) const;
    };

    // More receivers than this in one sweep are left out (a flood of
    // replies, a LAN of spoofed addresses), except those the user used
    // before.
    static constexpr int kMaxReceivers = 64;

    void clear();
    // Appends info unless a receiver with the same ip text is listed already
    // (a receiver answers the directed and the limited broadcast; the first
    // answer wins) or the list is full and info is not remembered (one the
    // user used before). Returns whether it was appended.
    bool add(const ServerInfo& info, bool remembered = false);

    int count() const { return entries.size(); }
    const ServerInfo& entry(int index) const { return entries.at(index); }
    // In constant time; -1 when not listed.
    int indexOfIp(const QString& ip) const { return indexByIp.value(ip, -1); }
    // How many receivers were left out because the list was full, since the
    // last clear.
    int leftOut() const { return leftOutCount; }
    // Whether another listed receiver (at another address, then) has the
    // same name or serial number as entry index: one of them may well be an
    // impostor, and the user tells them apart by their addresses.
    bool hasTwin(int index) const;

private:
    QList<ServerInfo> entries;
    QHash<QString, int> indexByIp;
    QHash<QString, int> namesListed;    // how often each name is listed
    QHash<QString, int> serialsListed;  // and each non-empty serial
    int leftOutCount = 0;
};

Q_DECLARE_METATYPE(ServerList::ServerInfo)
