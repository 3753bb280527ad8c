// The allocator settings that give a call's memory back once the call is
// over: picture-sized blocks that a media thread allocates and frees again
// and again must not stay resident in its arena.
#include "platform/MemoryRelease.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

constexpr std::size_t kPicture = 1920 * 1080 * 4;

long residentAnonymousKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 8, "RssAnon:") == 0)
            return std::atol(line.c_str() + 8);
    }
    return -1;
}

// What a stream's threads do with its pictures: each is allocated, filled
// and freed; then the thread ends.
void streamPictures() {
    std::thread media([] {
        for (int i = 0; i < 4; ++i) {
            void* picture = std::malloc(kPicture);
            std::memset(picture, i + 1, kPicture);
            // Written for real: the compiler may not leave the block out.
            asm volatile("" : : "r"(picture) : "memory");
            std::free(picture);
        }
    });
    media.join();
}

TEST(MemoryRelease, PicturesFreedByAMediaThreadDoNotStayResident) {
    platform::MemoryRelease::configure();
    const long before = residentAnonymousKb();
    for (int call = 0; call < 3; ++call) {
        streamPictures();
        platform::MemoryRelease::giveBackFreed();
    }
    // Without the settings a whole picture or more stays in the arena.
    EXPECT_LT(residentAnonymousKb() - before, long(kPicture / 1024 / 4));
}

}  // namespace
