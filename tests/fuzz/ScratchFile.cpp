/*
 * Keeps one file in a mkdtemp directory of its own, which the constructor makes, each write
 * refills and the destructor removes with everything in it; a failed set-up or write aborts the
 * run.
 */
#include "ScratchFile.h"

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <unistd.h>
#include <vector>

ScratchFile::ScratchFile(const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavi-fuzz-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    directory_ = buffer.data();
    path_ = directory_ + "/" + name;
}

ScratchFile::~ScratchFile() {
    // Whatever the parser left beside the file (a save's temporary) goes too.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

void ScratchFile::write(const uint8_t* data, std::size_t size) const {
    FILE* file = std::fopen(path_.c_str(), "wb");
    if (!file || (size && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
        std::perror(path_.c_str());
        std::abort();
    }
}
