/*
 * Tries port blocks upward from the base and lets the caller's bind decide; a block that binds
 * stays reserved until it is released.
 */
#include "MediaPortPool.h"

MediaPortPool::MediaPortPool(quint16 basePort) : base_(basePort) {}

std::optional<MediaPorts> MediaPortPool::acquire(const std::function<bool(const MediaPorts&)>& bind) {
    int attempts = 0;
    // From 5000, the video ports tried are 5000, 5004 and so on; blocks already taken use up no
    // attempt.
    for (int port = base_; port + kBlockSize - 1 <= 65535 && attempts < kMaxAttempts; port += kBlockSize) {
        if (taken_.count(static_cast<quint16>(port)))
            continue;
        ++attempts;
        const MediaPorts ports{static_cast<quint16>(port), static_cast<quint16>(port + 2)};
        if (bind(ports)) {
            taken_.insert(ports.video);
            return ports;
        }
    }
    return std::nullopt;
}

void MediaPortPool::release(const MediaPorts& ports) { taken_.erase(ports.video); }
