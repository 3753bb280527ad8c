#include "MemoryRelease.h"

#include <malloc.h>

namespace platform {

namespace {

// A fixed threshold also keeps glibc from moving it up to the largest block
// freed so far.
constexpr int kMappedBlockBytes = 1024 * 1024;
// Enough that the media threads rarely wait for each other's arena.
constexpr int kMostArenas = 4;

}  // namespace

void MemoryRelease::configure() {
    mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes);
    mallopt(M_ARENA_MAX, kMostArenas);
}

void MemoryRelease::giveBackFreed() { malloc_trim(0); }

}  // namespace platform
