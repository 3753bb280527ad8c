// One file in a private temporary directory that each fuzz input is written
// to, for the parsers that read from a path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class ScratchFile {
public:
    explicit ScratchFile(const char* name);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Replaces the file's content; aborts when it cannot, as a run on a
    // stale file would prove nothing.
    void write(const uint8_t* data, std::size_t size) const;
    const std::string& path() const { return path_; }

private:
    std::string directory_;
    std::string path_;
};
