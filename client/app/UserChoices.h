// The user's choices in the settings window (mirror mode, capture mode,
// audio source, screen), kept between runs in a small file in the working
// directory, beside the history. Devices and screens are kept by name, so
// that the same one is found again when the numbering changed; one that is
// gone falls back to the default without a word.
#pragma once

#include <QString>
#include <QStringList>

#include "ConfigWindow.h"

class UserChoices {
public:
    using Choices = ConfigWindow::Choices;

    explicit UserChoices(const QString& fileName = QStringLiteral("user_choices.ini"));

    // The stored choices among what this PC has now: audioDevices are the
    // engine's device names (ids 0 on), screenNames the screens' names
    // (empty when unknown), screenCount their number. No file: defaults.
    Choices load(const QStringList& audioDevices, const QStringList& screenNames, int screenCount) const;
    // Replaces the file (owner-only) once the new one is complete on the
    // disk; false, with a trace and the old file kept, if it could not be
    // written.
    bool save(const Choices& choices, const QStringList& audioDevices, const QStringList& screenNames) const;

private:
    QString fileName_;
};
