#pragma once

#include <array>
#include <chrono>
#include <cstdint>

// Decides when a call's pictures and sound are due on this machine. Each
// stream's media time (microseconds on the sender's clock) maps to the local
// clock (microseconds, steady) as
//
//     due = media + transit + delay
//
// transit: the shortest time a packet of the stream took lately (arrival
// minus media time, which also holds the clocks' difference); delay: what
// the stream needs beyond that, adapting to its measured interarrival
// jitter (RFC 3550, 6.4.1) within 40-120 ms, plus the latency of its output
// (the sound server's buffer). Streams on one clock (both mapped through the
// sender's reports) share one mapping, from the largest of their transit +
// delay, so sound and picture keep in step even while it moves; otherwise
// each keeps its own. A mapping moves by small steps, so the sound has no
// jumps and the pictures keep their pace, except after a jump of a stream's
// media time (a sender that started over), which starts afresh.
// Used by the media receiver's thread alone.
class PlayoutClock {
public:
    enum Stream { Video, Audio, kStreams };

    static constexpr int64_t kMinDelay = 40000;
    static constexpr int64_t kMaxDelay = 120000;

    // A local time as this clock counts it.
    static int64_t micros(std::chrono::steady_clock::time_point at) {
        return std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
    }

    // A picture completed, or a sound packet came, at local time arrival.
    void note(Stream stream, int64_t mediaMicros, int64_t arrivalMicros);
    // Whether the streams' media times count on one clock.
    void setShared(bool shared);
    void setOutputLatency(Stream stream, int64_t micros) { streams_[stream].outputLatency = micros; }

    bool started(Stream stream) const { return streams_[stream].started; }
    // The local time media is due at; only once the stream started.
    int64_t dueAt(Stream stream, int64_t mediaMicros) const {
        return mediaMicros + (shared_ ? sharedApplied_ : streams_[stream].applied);
    }
    // The jitter-adaptive part of the stream's delay, and its jitter.
    int64_t delay(Stream stream) const;
    int64_t jitter(Stream stream) const { return streams_[stream].jitter; }

private:
    // The shortest transit is kept per second over the last few seconds, so
    // that it follows a clock that drifts or a route that got slower.
    static constexpr int kWindowSeconds = 4;

    struct State {
        bool started = false;
        int64_t lastMedia = 0;
        int64_t lastArrival = 0;
        int64_t jitter = 0;
        std::array<int64_t, kWindowSeconds> shortest{};  // per second, newest at current
        int current = 0;
        int64_t secondStarted = 0;
        int64_t outputLatency = 0;
        int64_t applied = 0;  // media to local, as used now
    };

    void restart(State& state, int64_t transit, int64_t arrivalMicros);
    void keepTransit(State& state, int64_t transit, int64_t arrivalMicros);
    int64_t shortestTransit(const State& state) const;
    int64_t target(Stream stream) const;
    int64_t ownTarget(const State& state) const;
    void follow(Stream stream, bool snap);
    static void move(int64_t& applied, int64_t wanted, bool snap);

    std::array<State, kStreams> streams_;
    bool shared_ = false;
    bool sharedStarted_ = false;
    int64_t sharedApplied_ = 0;  // media to local for both, while shared
};
