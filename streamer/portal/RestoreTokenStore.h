// Keeps the screen-cast portal's restore tokens, one per output, so the user
// picks a screen once and not at every mirror. The files live in the user's
// state directory ($XDG_STATE_HOME/TaviClient, by default
// ~/.local/state/TaviClient), readable by the owner alone.
// Used on the thread that opens the portal capture (a start or a screen
// change).
#pragma once

#include <string>

namespace streamer {

class RestoreTokenStore {
public:
    // Uses the user's state directory.
    RestoreTokenStore();
    explicit RestoreTokenStore(std::string directory) : directory_(std::move(directory)) {}

    // Empty when none is kept (or it cannot be read).
    std::string load(const std::string& output) const;
    // Replaces the output's token; an empty token removes it. False (with a
    // trace) when it cannot be written.
    bool save(const std::string& output, const std::string& token) const;

    const std::string& directory() const { return directory_; }

private:
    std::string pathFor(const std::string& output) const;
    bool makeDirectory() const;

    std::string directory_;
};

}  // namespace streamer
