#include "UserChoices.h"

#include <QDebug>
#include <QFile>
#include <QSettings>

#include <optional>

#include "SafeFileWriter.h"

namespace {

// The fixed audio entries by their ids (-4..-1); devices are "device".
const char* const kAudioSources[] = {"none", "default playback", "default recording", "default communication"};
constexpr int kFirstFixedAudioId = -4;
const QString kDevice = QStringLiteral("device");

QString audioSourceName(int id) {
    return id < 0 ? QString::fromLatin1(kAudioSources[id - kFirstFixedAudioId]) : kDevice;
}

// Nothing for a device that is gone or a source that is no source.
std::optional<int> audioIdOf(const QString& source, const QString& device, const QStringList& audioDevices) {
    if (source == kDevice) {
        const int index = audioDevices.indexOf(device);
        return index >= 0 ? std::optional<int>(index) : std::nullopt;
    }
    for (int id = kFirstFixedAudioId; id < 0; ++id) {
        if (source == QLatin1String(kAudioSources[id - kFirstFixedAudioId]))
            return id;
    }
    return std::nullopt;
}

bool isHexDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// A text value as QSettings reads it back: quoted, with every character
// outside plain printable ASCII (and the quote and backslash) as a \x escape.
// A hex digit right after an escape is escaped too, or the reader would take
// it for part of the escape.
QByteArray iniText(const QString& value) {
    QByteArray text("\"");
    bool afterEscape = false;
    for (const QChar c : value) {
        const bool plain = c.unicode() >= 0x20 && c.unicode() < 0x7F && c != QLatin1Char('"') &&
                           c != QLatin1Char('\\') && !(afterEscape && isHexDigit(c));
        if (plain)
            text += char(c.unicode());
        else
            text += "\\x" + QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
        afterEscape = !plain;
    }
    return text + '"';
}

}  // namespace

UserChoices::UserChoices(const QString& fileName) : fileName_(fileName) {}

UserChoices::Choices UserChoices::load(const QStringList& audioDevices, const QStringList& screenNames,
                                       int screenCount) const {
    const QSettings file(fileName_, QSettings::IniFormat);
    Choices choices;
    const int mode = file.value(QStringLiteral("mirror/mode"), choices.mirrorMode).toInt();
    if (ConfigWindow::offers(mode))
        choices.mirrorMode = mode;
    choices.changeDriven = file.value(QStringLiteral("capture/changeDriven"), false).toBool();

    if (const std::optional<int> audio = audioIdOf(file.value(QStringLiteral("audio/source")).toString(),
                                                   file.value(QStringLiteral("audio/device")).toString(), audioDevices))
        choices.audioDevice = *audio;

    const QString screenName = file.value(QStringLiteral("screen/name")).toString();
    const int screen = screenName.isEmpty() || screenNames.isEmpty()
                           ? file.value(QStringLiteral("screen/index"), 0).toInt()
                           : screenNames.indexOf(screenName);
    if (screen >= 0 && screen < screenCount)
        choices.screen = screen;
    return choices;
}

// Written as QSettings writes its INI files, but not through it: its save
// (QSaveFile in Qt 5.15) misses a failed flush and leaves an empty file on a
// full disk.
bool UserChoices::save(const Choices& choices, const QStringList& audioDevices, const QStringList& screenNames) const {
    const QByteArray text = "[audio]\nsource=" + iniText(audioSourceName(choices.audioDevice)) +
                            "\ndevice=" + iniText(audioDevices.value(choices.audioDevice)) +
                            "\n\n[capture]\nchangeDriven=" + (choices.changeDriven ? "true" : "false") +
                            "\n\n[mirror]\nmode=" + QByteArray::number(choices.mirrorMode) +
                            "\n\n[screen]\nindex=" + QByteArray::number(choices.screen) +
                            "\nname=" + iniText(screenNames.value(choices.screen)) + "\n";
    int error = 0;
    if (SafeFileWriter::replace(QFile::encodeName(fileName_).constData(), text.constData(),
                                static_cast<size_t>(text.size()), &error))
        return true;
    qWarning() << "choices: cannot write" << fileName_ << "-" << qt_error_string(error) << "; the old file stays";
    return false;
}
