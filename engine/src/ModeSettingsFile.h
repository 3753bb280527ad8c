// The mirror modes' encoder settings in the settings file: one INI section
// per mode with the keys framerate, preset, rf, maxbitrate, width, height.
// Read on the thread that changes the mode; keeps nothing.
#pragma once

#include "StreamerIntf.h"

#include <string>

class ModeSettingsFile {
public:
    // Reads a whole section. On failure (file unreadable or malformed,
    // section or key missing, a value that is no integer) returns false with
    // error set and leaves settings unchanged.
    static bool read(const std::string& path, const std::string& section, _EncoderSettings& settings,
                     std::string& error);
};
