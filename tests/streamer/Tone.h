// A 440 Hz tone played into a sound server's sink (by sox and paplay) for the
// object's lifetime.
#pragma once

#include <string>
#include <sys/types.h>

class Tone {
public:
    explicit Tone(const std::string& sink);
    ~Tone();
    Tone(const Tone&) = delete;
    Tone& operator=(const Tone&) = delete;

    bool playing() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    std::string file_;
};
