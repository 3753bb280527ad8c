#pragma once

#include "ReceiverConfig.h"

#include <QString>

// tavi-receiver's settings: what the core needs to be a receiver, the PIN
// policy, and the screen it presents on. Read once at start from an INI file
// that the receiver never writes. GUI thread.
struct ReceiverSettings : ReceiverConfig {
    enum class PinPolicy { None, Fixed, Random };

    // Where the VAAPI render nodes are, unless hardware decoding is off.
    static constexpr char kRenderNodes[] = "/dev/dri";

    PinPolicy pinPolicy = PinPolicy::Random;
    QString screenName;  // Qt's name of the screen to present on; empty: the primary

    ReceiverSettings();

    // The file to read: the user's ($XDG_CONFIG_HOME/tavi-receiver/
    // receiver.ini), else the system's (the same under $XDG_CONFIG_DIRS,
    // /etc/xdg by default); empty when neither exists.
    static QString defaultFile();

    // Fills settings from file. A missing default file leaves the defaults;
    // mustExist makes it an error (a file the user named). On failure the
    // message names the file and the key, never a PIN's value.
    static bool load(const QString& file, bool mustExist, ReceiverSettings* settings, QString* error);
};
