#include "UserChoices.h"

#include <QSettings>

#include <optional>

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

bool UserChoices::save(const Choices& choices, const QStringList& audioDevices, const QStringList& screenNames) const {
    QSettings file(fileName_, QSettings::IniFormat);
    file.setValue(QStringLiteral("mirror/mode"), choices.mirrorMode);
    file.setValue(QStringLiteral("capture/changeDriven"), choices.changeDriven);
    file.setValue(QStringLiteral("audio/source"), audioSourceName(choices.audioDevice));
    file.setValue(QStringLiteral("audio/device"), audioDevices.value(choices.audioDevice));
    file.setValue(QStringLiteral("screen/index"), choices.screen);
    file.setValue(QStringLiteral("screen/name"), screenNames.value(choices.screen));
    file.sync();
    return file.status() == QSettings::NoError;
}
