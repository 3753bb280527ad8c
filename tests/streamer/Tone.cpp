/*
 * Has sox write a 20-second file named after the process id, starts paplay on it without waiting,
 * and ends the player and deletes the file on destruction.
 */
#include "Tone.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

Tone::Tone(const std::string& sink) {
    std::string file = "/tmp/streamer-tone-" + std::to_string(getpid()) + ".wav";
    std::string make = "sox -n -r 48000 -c 2 " + file + " synth 20 sine 440 vol 0.5";
    // Without a file nothing is started: pid_ stays -1 and playing() is false.
    if (std::system(make.c_str()) != 0)
        return;
    std::string device = "--device=" + sink;
    const char* argv[] = {"paplay", device.c_str(), file.c_str(), nullptr};
    posix_spawnp(&pid_, "paplay", nullptr, nullptr, const_cast<char**>(argv), environ);
    file_ = file;
}

Tone::~Tone() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Reaps the player, so no zombie is left.
        waitpid(pid_, nullptr, 0);
    }
    if (!file_.empty())
        unlink(file_.c_str());
}
