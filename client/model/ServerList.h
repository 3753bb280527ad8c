// The receivers that answered the current detection sweep, in order of
// arrival; a receiver's position is the index the host panel reports. Also
// home of the client's host record, ServerList::ServerInfo.
#pragma once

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

        // The record as discovery reports it; texts are UTF-8 and need not
        // be terminated inside their fields.
        static ServerInfo fromRecord(const _ServerInfo& record);
        // The record for a probe; texts are cut to their fields (at a
        // character boundary) and always terminated.
        _ServerInfo toRecord() const;

        // Same receiver in every field but the mask.
        bool sameReceiver(const ServerInfo& other) const;
    };

    void clear() { entries.clear(); }
    // Appends info unless a receiver with the same ip text is listed already
    // (a receiver answers the directed and the limited broadcast; the first
    // answer wins). Returns whether it was appended.
    bool add(const ServerInfo& info);

    int count() const { return entries.size(); }
    const ServerInfo& entry(int index) const { return entries.at(index); }
    int indexOfIp(const QString& ip) const;

private:
    QList<ServerInfo> entries;
};

Q_DECLARE_METATYPE(ServerList::ServerInfo)
