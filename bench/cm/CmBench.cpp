// Throughput of the session's framing (whole reads and random splits) next
// to a plain memcpy of the same bytes in the same pieces, and of posting to
// the IO thread's queue from four threads next to a bare locked list.
#include "IEvent.h"
#include "IOThread.h"
#include "OrvelPdu.h"
#include "SessionBase.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::size_t StreamBytes = 1 << 20;
const std::size_t WholeReadBytes = 64 * 1024;

std::string message(std::size_t size) {
    cm::PduBase header;
    header.msgId = 0x15006;
    // The body length leaves the header out, so size must be at least kPduBaseSize: a smaller one
    // would wrap round to a huge unsigned length.
    header.bodyLength = static_cast<std::uint32_t>(size - cm::kPduBaseSize);
    std::string bytes(size, 'x');
    cm::encodeBase(reinterpret_cast<std::uint8_t*>(&bytes[0]), &header);
    return bytes;
}

// About a mebibyte of back-to-back messages of one size.
std::string stream(std::size_t messageSize) {
    const std::string one = message(messageSize);
    std::string all;
    // Stops before the message that would pass StreamBytes, so the stream ends on a message
    // boundary: 36-byte messages give 29127 of them in 1048572 bytes, 1200-byte ones 873 in
    // 1047600.
    while (all.size() + one.size() <= StreamBytes)
        all += one;
    return all;
}

// Read lengths: whole reads hold whole messages only; split reads end
// anywhere, 1 to 2 messages long.
std::vector<std::size_t> reads(const std::string& bytes, std::size_t messageSize, bool split) {
    std::vector<std::size_t> lengths;
    // The fixed seed repeats the same random lengths in each call, so framing and copying get
    // identical pieces for the same message size.
    std::mt19937 random(42);
    std::uniform_int_distribution<std::size_t> splitLength(1, 2 * messageSize);
    // Rounded down to whole messages: for 36 bytes 65536 / 36 = 1820 messages, a read of 65520
    // bytes. messageSize must not exceed WholeReadBytes, or this is 0 and the loop below does not
    // advance.
    const std::size_t wholeLength = WholeReadBytes / messageSize * messageSize;
    for (std::size_t at = 0; at < bytes.size();) {
        // The last read is cut to what is left, so the lengths add up to exactly bytes.size() and
        // the callers can walk the stream without a bounds check.
        const std::size_t length = std::min(split ? splitLength(random) : wholeLength, bytes.size() - at);
        lengths.push_back(length);
        at += length;
    }
    return lengths;
}

class CountingSession : public cm::SessionBase {
public:
    CountingSession() : cm::SessionBase(nullptr) {}
    // Does next to nothing with a message, so that the measured time is the framing's;
    // DoNotOptimize keeps the compiler from treating the pointer as unused.
    void onMessage(const char* message, int length) override {
        benchmark::DoNotOptimize(message);
        handedUp += static_cast<std::size_t>(length);
        ++messages;
    }
    void onSessionClose(int) override {}
    std::size_t handedUp = 0;
    std::size_t messages = 0;
};

void framing(benchmark::State& state, bool split) {
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    const std::string bytes = stream(size);
    const std::vector<std::size_t> lengths = reads(bytes, size, split);
    std::size_t messages = 0;
    for (auto _ : state) {
        // A new session for each pass starts without bytes or counts from the pass before; its
        // construction is part of the measured time.
        CountingSession session;
        const char* at = bytes.data();
        for (std::size_t length : lengths) {
            session.onData(at, static_cast<unsigned int>(length));
            at += length;
        }
        messages += session.messages;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(messages));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The peer: the same bytes in the same pieces, copied once.
void copying(benchmark::State& state, bool split) {
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    const std::string bytes = stream(size);
    const std::vector<std::size_t> lengths = reads(bytes, size, split);
    std::vector<char> target(bytes.size());
    for (auto _ : state) {
        const char* from = bytes.data();
        char* to = target.data();
        for (std::size_t length : lengths) {
            std::memcpy(to, from, length);
            benchmark::ClobberMemory();
            from += length;
            to += length;
        }
    }
    // The division is exact, as the stream holds whole messages only.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * (bytes.size() / size)));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_FramingWhole(benchmark::State& state) { framing(state, false); }
void BM_FramingSplit(benchmark::State& state) { framing(state, true); }
void BM_MemcpyWhole(benchmark::State& state) { copying(state, false); }
void BM_MemcpySplit(benchmark::State& state) { copying(state, true); }
BENCHMARK(BM_FramingWhole)->Arg(36)->Arg(1200);
BENCHMARK(BM_MemcpyWhole)->Arg(36)->Arg(1200);
BENCHMARK(BM_FramingSplit)->Arg(36)->Arg(1200);
BENCHMARK(BM_MemcpySplit)->Arg(36)->Arg(1200);

const int Posters = 4;
const int EventsPerPoster = 50000;

class CountingEvent : public cm::IEvent {
public:
    explicit CountingEvent(std::atomic<int>& ran) : ran(ran) {}
    int run() override {
        ran.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }

private:
    std::atomic<int>& ran;
};

// Returns once all threads have finished posting, not once the events have run; the callers wait
// for that themselves. The threads share one post by reference, which the joins keep valid, so
// post must bear concurrent calls.
template <typename Post>
void fromFourThreads(Post post) {
    std::vector<std::thread> posters;
    for (int p = 0; p < Posters; ++p)
        posters.emplace_back([&post]() {
            for (int i = 0; i < EventsPerPoster; ++i)
                post();
        });
    for (std::thread& poster : posters)
        poster.join();
}

void BM_PostEvents(benchmark::State& state) {
    cm::IOThread io;
    io.start(true);
    std::atomic<int> ran(0);
    for (auto _ : state) {
        // No event of the pass before can still add to ran: the wait below let all 200000 run
        // first.
        ran = 0;
        fromFourThreads([&]() { io.postEvent(new CountingEvent(ran)); });
        while (ran.load() < Posters * EventsPerPoster)
            std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations() * Posters * EventsPerPoster);
    io.stop();
}

// The peer: a locked list drained by one thread that waits on a condition.
void BM_PostLockedList(benchmark::State& state) {
    std::mutex lock;
    std::condition_variable wake;
    std::list<cm::IEvent*> queue;
    std::atomic<int> ran(0);
    bool stopping = false;
    std::thread consumer([&]() {
        std::unique_lock<std::mutex> hold(lock);
        while (!stopping) {
            wake.wait(hold, [&]() { return stopping || !queue.empty(); });
            std::list<cm::IEvent*> batch;
            // Takes the whole list in one swap, so the events run without the lock and posters are
            // held up only briefly.
            batch.swap(queue);
            hold.unlock();
            for (cm::IEvent* event : batch) {
                event->run();
                event->release();
            }
            hold.lock();
        }
    });
    for (auto _ : state) {
        ran = 0;
        fromFourThreads([&]() {
            bool wasEmpty;
            {
                std::lock_guard<std::mutex> hold(lock);
                wasEmpty = queue.empty();
                queue.push_back(new CountingEvent(ran));
            }
            // Only the post that finds the list empty has to wake the consumer: with events
            // already queued, it has a wake-up coming or is busy with a batch and checks the list
            // again before it waits.
            if (wasEmpty)
                wake.notify_one();
        });
        while (ran.load() < Posters * EventsPerPoster)
            std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations() * Posters * EventsPerPoster);
    {
        // Set under the lock, or the consumer could test stopping, miss the change and then sleep
        // through the notify.
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
    }
    wake.notify_one();
    consumer.join();
}

// Measured in wall time, because most of the work is done on threads other than the one running
// the benchmark loop.
BENCHMARK(BM_PostEvents)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PostLockedList)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
