// The sound server's sources, the monitors of its sinks (the sound this
// computer plays) before the microphones, and the sources behind the default
// ids, read once with a bounded wait so a missing or hung server cannot stall
// the caller.
// Read on the caller's thread (the media library's init), with a main
// loop of its own.
#pragma once

#include "audio/AudioSource.h"

#include <string>
#include <vector>

namespace streamer {

struct AudioDeviceList {
    bool serverFound = false;
    std::vector<AudioSource> sources;
    std::string communicationSource;  // empty: the default source

    static AudioDeviceList read(int timeoutMs);
};

// Server-side names that always follow the current defaults.
inline constexpr const char* kDefaultPlaybackSource = "@DEFAULT_MONITOR@";
inline constexpr const char* kDefaultRecordingSource = "@DEFAULT_SOURCE@";

}  // namespace streamer
