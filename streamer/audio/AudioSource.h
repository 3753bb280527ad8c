// One capturable PulseAudio source (a microphone or the monitor of a sink).
// A plain value: any thread.
#pragma once

#include <string>

namespace streamer {

struct AudioSource {
    std::string name;         // the server's source name, used to open it
    std::string description;  // shown to the user
    bool monitor = false;     // the sound a sink plays, not a microphone
};

}  // namespace streamer
