#include "HistoryList.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <algorithm>
#include <optional>

#include "SafeFileWriter.h"

namespace {

const QString kIpKey = QStringLiteral("ipv4");
const QString kPortKey = QStringLiteral("port");
const QString kNameKey = QStringLiteral("name");
const QString kSerialKey = QStringLiteral("serial");
// Written only when true; files of earlier releases lack it.
const QString kPinKey = QStringLiteral("pin");

// Qt 5.15's validation adds the root's declared size to the 8-byte header in
// 32 bits: a size near 4 GiB wraps around, passes, and the reader runs off
// the data. A root that claims more bytes than the file has is malformed.
bool rootFitsTheData(const QByteArray& data) {
    const int headerSize = 8;  // the tag "qbjs" and the format version
    if (data.size() < headerSize + 4)
        return false;
    const quint32 rootSize = qFromLittleEndian<quint32>(data.constData() + headerSize);
    return rootSize <= quint32(data.size() - headerSize);
}

// The file is in Qt's binary JSON format, which Qt 5.15 deprecates but still
// reads and writes; the format is what earlier releases stored.
// Nothing for data that is not such a document holding an array.
std::optional<QJsonArray> readArray(const QByteArray& data) {
    if (!rootFitsTheData(data))
        return std::nullopt;
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const QJsonDocument document = QJsonDocument::fromBinaryData(data, QJsonDocument::Validate);
    QT_WARNING_POP
    if (!document.isArray())
        return std::nullopt;
    return document.array();
}

QByteArray binaryData(const QJsonArray& array) {
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return QJsonDocument(array).toBinaryData();
    QT_WARNING_POP
}

ServerList::ServerInfo entryFromJson(const QJsonObject& object) {
    ServerList::ServerInfo info;
    info.ip = object.value(kIpKey).toString();
    const int port = object.value(kPortKey).toInt();
    info.port = port >= 0 && port <= 0xFFFF ? static_cast<quint16>(port) : 0;
    info.name = object.value(kNameKey).toString();
    info.serial = object.value(kSerialKey).toString();
    info.pinAsked = object.value(kPinKey).toBool();
    return info;
}

QJsonObject entryToJson(const ServerList::ServerInfo& info) {
    QJsonObject object{{kIpKey, info.ip}, {kPortKey, info.port}, {kNameKey, info.name}, {kSerialKey, info.serial}};
    if (info.pinAsked)
        object.insert(kPinKey, true);
    return object;
}

}  // namespace

HistoryList::HistoryList(const QString& fileName) : fileName(fileName) {}

void HistoryList::load() {
    entries.clear();
    QFile file(fileName);
    if (!file.exists())
        return;
    const QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // Qt writes an empty array as no bytes at all: an empty file is the
    // empty history that the last run saved.
    if (data.isEmpty() && file.error() == QFileDevice::NoError)
        return;
    const std::optional<QJsonArray> array = readArray(data);
    if (!array) {
        keepUnreadable();
        return;
    }
    for (const QJsonValue& value : *array) {
        if (entries.size() == kMaxEntries) {
            qInfo() << "history: kept the" << kMaxEntries << "most recent of" << array->size() << "receivers";
            break;
        }
        entries.append(entryFromJson(value.toObject()));
    }
}

// The next save would overwrite what may still be worth a look.
void HistoryList::keepUnreadable() {
    const QString kept = unreadableFileName();
    QFile::remove(kept);
    if (QFile::rename(fileName, kept))
        qWarning() << "history: cannot read" << fileName << "- kept as" << kept << "; the history starts empty";
    else
        qWarning() << "history: cannot read" << fileName << "nor keep it as" << kept << "; the history starts empty";
    report(Problem::NotRead);
}

QString HistoryList::unreadableFileName() const { return fileName + QStringLiteral(".bad"); }

bool HistoryList::save() {
    QJsonArray array;
    for (const ServerInfo& info : entries)
        array.append(entryToJson(info));
    // Not QSaveFile: Qt 5.15's commit misses a failed flush of its buffer and
    // puts an empty file in place of the history on a full disk.
    const QByteArray data = binaryData(array);
    int error = 0;
    if (SafeFileWriter::replace(QFile::encodeName(fileName).constData(), data.constData(),
                                static_cast<size_t>(data.size()), &error))
        return true;
    qWarning() << "history: cannot write" << fileName << "-" << qt_error_string(error) << "; the old file stays";
    report(Problem::NotSaved);
    return false;
}

void HistoryList::report(Problem problem) {
    if (reported.contains(problem))
        return;
    reported.append(problem);
    if (problemHandler)
        problemHandler(problem);
}

int HistoryList::remember(const ServerInfo& given) {
    ServerInfo info = given;
    info.pinAsked = (given.mask & kServerMaskPinRequired) != 0;
    const int index = indexOf(info);
    if (index < 0) {
        entries.prepend(info);
        while (entries.size() > kMaxEntries)
            entries.removeLast();
        save();
        return entries.size();
    }
    // Brings the version of an entry read from the file up to date, so that
    // the receiver is recognised for the rest of the run. That it asked for
    // a PIN is forgotten only when the user says so (forgetPin).
    info.pinAsked = info.pinAsked || entries.at(index).pinAsked;
    entries[index] = info;
    entries.swapItemsAt(0, index);
    save();
    return index;
}

void HistoryList::removeAt(int index) {
    if (index < 0 || index >= entries.size())
        return;
    entries.removeAt(index);
    save();
}

int HistoryList::rank(const ServerInfo& info) const {
    const auto found = std::find_if(entries.cbegin(), entries.cend(), [&info](const ServerInfo& entry) {
        return entry.ip == info.ip && entry.serial == info.serial;
    });
    return found == entries.cend() ? -1 : static_cast<int>(found - entries.cbegin());
}

bool HistoryList::pinExpected(const QString& serial) const {
    return !serial.isEmpty() && std::any_of(entries.cbegin(), entries.cend(), [&serial](const ServerInfo& entry) {
        return entry.serial == serial && entry.pinAsked;
    });
}

void HistoryList::forgetPin(const QString& serial) {
    bool changed = false;
    for (ServerInfo& entry : entries) {
        changed = changed || (entry.serial == serial && entry.pinAsked);
        if (entry.serial == serial)
            entry.pinAsked = false;
    }
    if (changed)
        save();
}

// The file keeps no version, so an entry read from it (version 0) stands for
// the receiver whatever version it reports now; without this every run would
// add another copy of each receiver picked again.
int HistoryList::indexOf(const ServerInfo& info) const {
    for (int i = 0; i < entries.size(); ++i) {
        const ServerInfo& entry = entries.at(i);
        const bool versionMatches = entry.version == info.version || entry.version == 0 || info.version == 0;
        if (entry.ip == info.ip && entry.port == info.port && entry.name == info.name && entry.serial == info.serial &&
            versionMatches)
            return i;
    }
    return -1;
}
