#pragma once

#include "MediaPorts.h"

#include <functional>
#include <optional>
#include <set>

// Hands out port blocks for calls: four consecutive ports from a base (video
// RTP and RTCP, audio RTP and RTCP). A block another program holds is skipped.
class MediaPortPool {
public:
    explicit MediaPortPool(quint16 basePort);

    // Offers free blocks to bind in turn until one binds; nullopt when none did.
    std::optional<MediaPorts> acquire(const std::function<bool(const MediaPorts&)>& bind);
    void release(const MediaPorts& ports);

private:
    static constexpr int kBlockSize = 4;
    static constexpr int kMaxAttempts = 64;

    quint16 base_;
    std::set<quint16> taken_;  // video port of each block in use
};
