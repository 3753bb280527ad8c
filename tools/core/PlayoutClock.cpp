#include "PlayoutClock.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int64_t kSecond = 1000000;
// A media time further off its arrival's pace than this is a new start.
constexpr int64_t kRestartJump = kSecond;
// The most the mapping moves at one note: 2 ms per 20 ms sound packet keeps
// a change of pace inaudible.
constexpr int64_t kStep = 2000;
// Headroom over the jitter: three times the mean deviation covers nearly
// every packet of a jittery link.
constexpr int64_t kJitterMultiple = 3;

}  // namespace

void PlayoutClock::note(Stream stream, int64_t mediaMicros, int64_t arrivalMicros) {
    State& state = streams_[stream];
    const int64_t transit = arrivalMicros - mediaMicros;
    const bool jumped = state.started && std::llabs((mediaMicros - state.lastMedia) -
                                                    (arrivalMicros - state.lastArrival)) > kRestartJump;
    const bool fresh = !state.started || jumped;
    if (fresh) {
        restart(state, transit, arrivalMicros);
    } else {
        // RFC 3550's estimate, in microseconds instead of RTP units.
        const int64_t deviation = std::llabs(transit - (state.lastArrival - state.lastMedia));
        state.jitter += (deviation - state.jitter) / 16;
        keepTransit(state, transit, arrivalMicros);
    }
    state.lastMedia = mediaMicros;
    state.lastArrival = arrivalMicros;
    follow(stream, fresh);
}

void PlayoutClock::setShared(bool shared) {
    if (shared && !shared_)
        sharedStarted_ = false;
    shared_ = shared;
}

int64_t PlayoutClock::delay(Stream stream) const {
    return std::clamp(kJitterMultiple * streams_[stream].jitter, kMinDelay, kMaxDelay);
}

void PlayoutClock::restart(State& state, int64_t transit, int64_t arrivalMicros) {
    state.started = true;
    state.jitter = 0;
    state.shortest.fill(transit);
    state.current = 0;
    state.secondStarted = arrivalMicros;
}

void PlayoutClock::keepTransit(State& state, int64_t transit, int64_t arrivalMicros) {
    if (arrivalMicros - state.secondStarted >= kSecond) {
        state.current = (state.current + 1) % kWindowSeconds;
        state.shortest[state.current] = transit;
        state.secondStarted = arrivalMicros;
    } else {
        state.shortest[state.current] = std::min(state.shortest[state.current], transit);
    }
}

int64_t PlayoutClock::shortestTransit(const State& state) const {
    return *std::min_element(state.shortest.begin(), state.shortest.end());
}

int64_t PlayoutClock::ownTarget(const State& state) const {
    const Stream stream = &state == &streams_[Video] ? Video : Audio;
    return shortestTransit(state) + delay(stream) + state.outputLatency;
}

int64_t PlayoutClock::target(Stream stream) const {
    int64_t wanted = ownTarget(streams_[stream]);
    if (shared_) {
        for (const State& state : streams_) {
            if (state.started)
                wanted = std::max(wanted, ownTarget(state));
        }
    }
    return wanted;
}

void PlayoutClock::follow(Stream stream, bool snap) {
    const int64_t wanted = target(stream);
    move(streams_[stream].applied, wanted, snap);
    if (shared_) {
        move(sharedApplied_, wanted, snap || !sharedStarted_);
        sharedStarted_ = true;
    }
}

void PlayoutClock::move(int64_t& applied, int64_t wanted, bool snap) {
    applied = snap ? wanted : applied + std::clamp(wanted - applied, -kStep, kStep);
}
