#include "portal/RestoreTokenStore.h"

#include "SafeFileWriter.h"
#include "StreamerTrace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace streamer {
namespace {

constexpr const char* kAppDirectory = "TaviClient";
// A token is a short printable word (portals use UUIDs); anything longer or
// stranger in the file is not one of ours.
constexpr size_t kMaxTokenLength = 256;

std::string userStateDirectory() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return state;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/") + "/.local/state";
}

// Output names come from the compositor: keep letters, digits and a few
// marks, so a name can never reach outside the directory.
std::string fileSafe(const std::string& name) {
    std::string safe;
    for (char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        safe += plain ? c : '_';
    }
    return safe.empty() ? "screen" : safe;
}

bool plausibleToken(const std::string& token) {
    if (token.empty() || token.size() > kMaxTokenLength)
        return false;
    for (unsigned char c : token)
        if (c <= ' ' || c >= 0x7F)
            return false;
    return true;
}

// mkdir -p, creating what is missing for the owner alone.
bool makePath(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

}  // namespace

RestoreTokenStore::RestoreTokenStore() : directory_(userStateDirectory() + "/" + kAppDirectory) {}

// Reads no more than a token and its line end can take: the file is outside
// input, and a huge one is no token either.
std::string RestoreTokenStore::load(const std::string& output) const {
    const int fd = open(pathFor(output).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char line[kMaxTokenLength + 2];
    size_t length = 0;
    ssize_t n = 0;
    while (length < sizeof line && (n = read(fd, line + length, sizeof line - length)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        length += static_cast<size_t>(n);
    }
    close(fd);
    std::string token(line, length);
    token = token.substr(0, token.find('\n'));
    if (n < 0 || !plausibleToken(token)) {
        trace(kTraceWarning, "portal", "ignoring the malformed restore token in %s", pathFor(output).c_str());
        return {};
    }
    return token;
}

bool RestoreTokenStore::save(const std::string& output, const std::string& token) const {
    std::string path = pathFor(output);
    if (token.empty()) {
        if (std::remove(path.c_str()) != 0 && errno != ENOENT)
            trace(kTraceWarning, "portal", "cannot remove %s: %s", path.c_str(), std::strerror(errno));
        return true;
    }
    if (!plausibleToken(token) || !makeDirectory())
        return false;
    // Written beside and renamed over, so a crash or a full disk never
    // leaves half a token.
    const std::string line = token + "\n";
    int error = 0;
    if (!SafeFileWriter::replace(path.c_str(), line.data(), line.size(), &error)) {
        trace(kTraceWarning, "portal", "cannot keep the restore token in %s: %s", path.c_str(), std::strerror(error));
        return false;
    }
    return true;
}

std::string RestoreTokenStore::pathFor(const std::string& output) const {
    return directory_ + "/screencast-" + fileSafe(output) + ".token";
}

bool RestoreTokenStore::makeDirectory() const {
    if (makePath(directory_))
        return true;
    trace(kTraceWarning, "portal", "cannot create %s: %s", directory_.c_str(), std::strerror(errno));
    return false;
}

}  // namespace streamer
