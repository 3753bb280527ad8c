/*
 * Converts receiver records between fixed-size char fields and Qt strings, and keeps the list of
 * one sweep. add updates the address index and both tallies along with the list, and hasTwin
 * answers from the tallies without walking it. Entries leave only through clear, so the stored
 * indexes stay valid.
 */
#include "ServerList.h"

#include "Utf8Text.h"

namespace {

template <std::size_t N>
QString fieldText(const char (&field)[N]) {
    // qstrnlen stops at N, so a field filled to its last byte is not read past its end.
    return QString::fromUtf8(field, static_cast<int>(qstrnlen(field, N)));
}

template <std::size_t N>
void setField(char (&field)[N], const QString& text) {
    Utf8Text::copyToField(field, text.toStdString());
}

}  // namespace

ServerList::ServerInfo ServerList::ServerInfo::fromRecord(const _ServerInfo& record) {
    ServerInfo info;
    info.ip = fieldText(record.ip);
    info.port = record.port;
    info.name = fieldText(record.name);
    info.serial = fieldText(record.serial);
    info.version = static_cast<qint32>(record.version);
    info.mask = record.mask;
    return info;
}

_ServerInfo ServerList::ServerInfo::toRecord() const {
    _ServerInfo record{};
    setField(record.serial, serial);
    setField(record.ip, ip);
    record.port = port;
    setField(record.name, name);
    record.version = static_cast<uint32_t>(version);
    record.mask = mask;
    return record;
}

bool ServerList::ServerInfo::sameReceiver(const ServerInfo& other) const {
    return ip == other.ip && port == other.port && name == other.name && serial == other.serial &&
           version == other.version;
}

void ServerList::clear() {
    entries.clear();
    indexByIp.clear();
    namesListed.clear();
    serialsListed.clear();
    leftOutCount = 0;
}

bool ServerList::add(const ServerInfo& info, bool remembered) {
    // Checked before the limit, so a repeated answer from a listed receiver is not counted as left
    // out.
    if (indexByIp.contains(info.ip))
        return false;
    if (entries.size() >= kMaxReceivers && !remembered) {
        ++leftOutCount;
        return false;
    }
    indexByIp.insert(info.ip, entries.size());
    entries.append(info);
    ++namesListed[info.name];
    if (!info.serial.isEmpty())
        ++serialsListed[info.serial];
    return true;
}

bool ServerList::hasTwin(int index) const {
    const ServerInfo& info = entries.at(index);
    // The entry counts itself, so a twin shows as 2 or more.
    return namesListed.value(info.name) > 1 || (!info.serial.isEmpty() && serialsListed.value(info.serial) > 1);
}
