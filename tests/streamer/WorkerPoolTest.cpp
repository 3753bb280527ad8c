// The scaler's pool: every part of a job runs once, at the same time as the
// others, always on the same few threads.
#include "WorkerPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using streamer::WorkerPool;
using namespace std::chrono_literals;

namespace {

TEST(WorkerPool, EveryPartRunsOnceOnTheSameThreadsJobAfterJob) {
    WorkerPool pool(3);
    ASSERT_EQ(pool.threads(), 4);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    for (int job = 0; job < 300; ++job) {
        int count = 1 + job % 9;  // fewer parts than threads, as many, and more
        std::vector<int> runs(count);
        pool.run(count, [&](int part) {
            std::lock_guard<std::mutex> lock(mutex);
            ++runs.at(part);
            threads.insert(std::this_thread::get_id());
        });
        ASSERT_EQ(runs, std::vector<int>(count, 1)) << "job " << job;
    }
    EXPECT_LE(threads.size(), 4u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 1u);
}

TEST(WorkerPool, PartsRunAtTheSameTime) {
    WorkerPool pool(3);
    // Each part waits for all four to have started: only parts that run at
    // once get past it.
    std::mutex mutex;
    std::condition_variable started;
    int running = 0;
    bool allMet = true;
    pool.run(4, [&](int) {
        std::unique_lock<std::mutex> lock(mutex);
        ++running;
        started.notify_all();
        allMet = started.wait_for(lock, 60s, [&] { return running == 4; }) && allMet;
    });
    EXPECT_TRUE(allMet);
}

TEST(WorkerPool, WithoutHelpersTheCallerRunsEveryPart) {
    WorkerPool pool(0);
    EXPECT_EQ(pool.threads(), 1);
    std::vector<std::thread::id> ranOn;
    pool.run(5, [&](int) { ranOn.push_back(std::this_thread::get_id()); });
    EXPECT_EQ(ranOn, std::vector<std::thread::id>(5, std::this_thread::get_id()));
    pool.run(0, [&](int) { ADD_FAILURE() << "a part of an empty job ran"; });
}

}  // namespace
