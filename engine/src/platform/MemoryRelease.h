// Gives the memory of a call's media back to the system once the call is
// over. Left to itself glibc kept it: a freed picture-sized block raises its
// mmap threshold, so the next ones come from the threads' arenas, whose
// memory stays resident once freed (idle RSS after ten 1080p mirrors 79 MB
// against 45 MB after the first). Process-wide settings of the allocator;
// any thread.
#pragma once

namespace platform {

class MemoryRelease {
public:
    // Blocks of a megabyte and more (pictures, encoder buffers) are mapped
    // on their own and unmapped when freed, and threads share a few arenas
    // instead of up to eight per core. Before the media library starts its
    // threads; calling it again changes nothing.
    static void configure();
    // Returns the free memory of every arena to the system: when a call has
    // ended and its media threads are gone.
    static void giveBackFreed();
};

}  // namespace platform
