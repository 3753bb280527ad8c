// The media library's last failure line, kept so that the engine can tell
// the client why a stream did not start or ended by itself: the library says
// why only in its trace. Any thread (the library traces from its own).
#pragma once

#include <string>

class MediaFailureNote {
public:
    // Called with every line the media library traces; keeps failures.
    static void note(unsigned int level, const char* source, const char* text);
    // The last failure noted since the last take, empty for none; forgets it.
    static std::string take();
};
