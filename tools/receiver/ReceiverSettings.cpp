/*
 * Builds the built-in settings in the constructor and lays an INI file over them in load. Boost
 * parses the file into a tree, readKeys finds each key's reader in the keyReaders table, and that
 * reader checks the text and stores the value. Rules that span two keys wait for checkPin, once
 * the whole file is read. Each failure goes through fail, which writes the message and returns
 * false for the caller to pass on.
 */
#include "ReceiverSettings.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <functional>
#include <map>

namespace {

namespace pt = boost::property_tree;

const char kSection[] = "receiver";
// The discovery reply's name field holds 295 bytes and a terminator.
constexpr int kMaxNameBytes = 295;
constexpr int kMaxSerialBytes = 63;
constexpr int kMaxPlaces = 16;
constexpr int kMaxStatsSeconds = 3600;

// A serial that stays the same on one machine and tells nothing about it:
// a digest of the machine id, or of the host name where there is none.
QString machineSerial() {
    // Empty where the system offers no machine id. A serial made from the host name instead
    // changes when the host is renamed.
    QByteArray id = QSysInfo::machineUniqueId();
    if (id.isEmpty())
        id = QSysInfo::machineHostName().toUtf8();
    // The prefix makes this digest differ from a plain hash of the same id, so the two can't be
    // matched directly.
    const QByteArray digest = QCryptographicHash::hash("tavi-receiver:" + id, QCryptographicHash::Sha256);
    // Twelve hex digits are the first 6 bytes of the digest. With the 8-character prefix the
    // serial has 20 characters, well within kMaxSerialBytes.
    return QStringLiteral("TAVI-RX-") + QString::fromLatin1(digest.toHex().left(12)).toUpper();
}

bool toPort(const QString& text, quint16* port) {
    bool ok = false;
    const uint value = text.toUInt(&ok);
    // Checked before the narrowing cast, which would turn 65536 into 0. On failure the port keeps
    // its earlier value.
    if (!ok || value == 0 || value > 65535)
        return false;
    *port = static_cast<quint16>(value);
    return true;
}

bool toPlaces(const QString& text, int* places) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 1 || value > kMaxPlaces)
        return false;
    *places = value;
    return true;
}

// Seconds between a call's reception figures in the log.
bool toStatsInterval(const QString& text, int* ms) {
    bool ok = false;
    const int seconds = text.toInt(&ok);
    // The upper limit also keeps the product below within an int: 3600 seconds give 3600000 ms.
    if (!ok || seconds < 1 || seconds > kMaxStatsSeconds)
        return false;
    *ms = seconds * 1000;
    return true;
}

bool toPinPolicy(const QString& text, ReceiverSettings::PinPolicy* policy) {
    static const std::map<QString, ReceiverSettings::PinPolicy> names{
        {QStringLiteral("none"), ReceiverSettings::PinPolicy::None},
        {QStringLiteral("fixed"), ReceiverSettings::PinPolicy::Fixed},
        {QStringLiteral("random"), ReceiverSettings::PinPolicy::Random}};
    // The match is exact and case-sensitive: "random" is found, "Random" is refused.
    const auto it = names.find(text);
    if (it == names.end())
        return false;
    *policy = it->second;
    return true;
}

// on: the screen is decoded on VAAPI where a render node works.
bool toHardwareDecoding(const QString& text, QString* renderNodes) {
    // Off is stored as an empty path rather than as a flag of its own.
    if (text != QLatin1String("on") && text != QLatin1String("off"))
        return false;
    *renderNodes = text == QLatin1String("on") ? QString::fromLatin1(ReceiverSettings::kRenderNodes) : QString();
    return true;
}

bool toText(const QString& text, int maxBytes, QString* out) {
    // The limit counts UTF-8 bytes, not characters: 150 letters of two bytes each make 300 bytes
    // and are too long for a name of at most 295.
    if (text.isEmpty() || text.toUtf8().size() > maxBytes)
        return false;
    *out = text;
    return true;
}

using KeyReader = std::function<bool(const QString& value, ReceiverSettings* settings)>;

// Maps a key as spelled in the file to the reader that stores it; a new setting needs an entry
// here or readKeys rejects it as unknown. Built on the first call and shared afterwards.
const std::map<std::string, KeyReader>& keyReaders() {
    static const std::map<std::string, KeyReader> readers{
        {"name", [](const QString& v, ReceiverSettings* s) { return toText(v, kMaxNameBytes, &s->name); }},
        {"serial", [](const QString& v, ReceiverSettings* s) { return toText(v, kMaxSerialBytes, &s->serial); }},
        {"discovery-port", [](const QString& v, ReceiverSettings* s) { return toPort(v, &s->discoveryPort); }},
        {"signalling-port", [](const QString& v, ReceiverSettings* s) { return toPort(v, &s->advertisedPort); }},
        {"media-port", [](const QString& v, ReceiverSettings* s) { return toPort(v, &s->mediaBasePort); }},
        {"places", [](const QString& v, ReceiverSettings* s) { return toPlaces(v, &s->places); }},
        {"stats-interval",
         [](const QString& v, ReceiverSettings* s) { return toStatsInterval(v, &s->statsIntervalMs); }},
        {"pin-policy", [](const QString& v, ReceiverSettings* s) { return toPinPolicy(v, &s->pinPolicy); }},
        {"pin",
         [](const QString& v, ReceiverSettings* s) {
             // Stored before it is checked, which relies on load passing a copy that it drops on
             // failure. The PIN stays text so that leading zeros survive.
             s->pin = v;
             return QRegularExpression(QStringLiteral("^[0-9]{4}$")).match(v).hasMatch();
         }},
        {"screen",
         [](const QString& v, ReceiverSettings* s) {
             // Any name is accepted, since the screen may be connected later; PresentationWindow
             // uses the primary one until then.
             s->screenName = v;
             return true;
         }},
        {"hardware-decoding",
         [](const QString& v, ReceiverSettings* s) { return toHardwareDecoding(v, &s->renderNodes); }},
        {"sound-sink",
         [](const QString& v, ReceiverSettings* s) {
             s->soundSink = v;
             return true;
         }},
    };
    return readers;
}

bool fail(QString* error, const QString& file, const QString& what) {
    *error = QStringLiteral("%1: %2").arg(file, what);
    return false;
}

// The keys' values, checked one by one into settings.
bool readKeys(const pt::ptree& section, const QString& file, ReceiverSettings* settings, QString* error) {
    for (const auto& [key, node] : section) {
        const auto reader = keyReaders().find(key);
        const QString name = QString::fromStdString(key);
        if (reader == keyReaders().end())
            return fail(error, file, QStringLiteral("unknown key '%1' in [%2]").arg(name, kSection));
        // The parser hands over the file's raw bytes, which are taken as UTF-8 whatever the
        // locale.
        const QString value = QString::fromUtf8(node.data().c_str());
        if (!reader->second(value, settings)) {
            // A PIN is a secret: its value is never repeated.
            const QString shown = key == "pin" ? QStringLiteral("(not shown)") : QStringLiteral("'%1'").arg(value);
            return fail(error, file, QStringLiteral("bad value for %1: %2").arg(name, shown));
        }
    }
    return true;
}

// Whether the PIN policy and the PIN go together.
bool checkPin(const QString& file, ReceiverSettings* settings, QString* error) {
    const bool fixed = settings->pinPolicy == ReceiverSettings::PinPolicy::Fixed;
    // Empty means the file had no pin key, because an empty value already failed in the key's
    // reader.
    if (fixed && settings->pin.isEmpty())
        return fail(error, file, QStringLiteral("pin-policy = fixed needs a pin (four digits)"));
    // This also refuses a pin given without any pin-policy, as the policy is Random by default.
    if (!fixed && !settings->pin.isEmpty())
        return fail(error, file, QStringLiteral("pin is only used with pin-policy = fixed"));
    return true;
}

}  // namespace

ReceiverSettings::ReceiverSettings() {
    // A receiver runs all day: its reception figures reach the journal once
    // a minute per call unless the settings ask for them more often.
    statsIntervalMs = 60000;
    // These defaults stand for each key the file leaves out.
    name = QSysInfo::machineHostName();
    if (name.isEmpty())
        name = QStringLiteral("Tavi Receiver");
    serial = machineSerial();
    renderNodes = QString::fromLatin1(kRenderNodes);
}

QString ReceiverSettings::defaultFile() {
    return QStandardPaths::locate(QStandardPaths::GenericConfigLocation, QStringLiteral("tavi-receiver/receiver.ini"));
}

bool ReceiverSettings::load(const QString& file, bool mustExist, ReceiverSettings* settings, QString* error) {
    // Success without touching settings, also when defaultFile found nothing and returned an empty
    // path.
    if (file.isEmpty() || (!mustExist && !QFileInfo::exists(file)))
        return true;
    // A directory is turned away here too, before the parser tries to open it.
    if (!QFileInfo(file).isFile())
        return fail(error, file, QStringLiteral("no such file"));
    // Read into a copy: a file that fails leaves settings as they were.
    ReceiverSettings read = *settings;
    // Cleared so that checkPin judges only a PIN from this file, not one the caller's settings
    // already held.
    read.pin.clear();
    pt::ptree tree;
    try {
        pt::read_ini(QFile::encodeName(file).toStdString(), tree);
    } catch (const pt::ini_parser_error& e) {
        // message() is the bare reason; what() would repeat the file name that fail puts in front.
        const QString what = QString::fromStdString(e.message());
        // Line 0: the file could not be read at all.
        return fail(error, file, e.line() ? QStringLiteral("line %1: %2").arg(e.line()).arg(what) : what);
    }
    for (const auto& [name, section] : tree) {
        // A key above any section appears at this level as a node with data. Testing the data as
        // well as the name catches a stray "receiver = x", which would otherwise pass for the
        // section.
        if (name != kSection || section.data().size() > 0)
            return fail(error, file,
                        QStringLiteral("unknown section or key '%1' (the keys go under [%2])")
                            .arg(QString::fromStdString(name), kSection));
        if (!readKeys(section, file, &read, error))
            return false;
    }
    // Runs after the loop because pin may stand before pin-policy in the file.
    if (!checkPin(file, &read, error))
        return false;
    *settings = read;
    return true;
}
