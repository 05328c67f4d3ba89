// connection_pool_test.cpp -- the account service's task queue: a connection accepted while every worker
// is busy, or just promised, gets a thread of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "accounts/connection_pool.h"

namespace accounts {
namespace {

using namespace std::chrono_literals;

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int ran = 0;
    bool open = false;

    void Ran() {
        std::lock_guard lock(mutex);
        ++ran;
        changed.notify_all();
    }
    bool WaitRan(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 3s, [&] { return ran >= n; });
    }
    void Hold() {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 5s, [&] { return open; });
    }
    void Open() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// One idle worker, then two connections back to back, the first a client that holds its connection open:
// the second is served while the first still holds its thread.
TEST(ConnectionPool, ASecondConnectionIsNotQueuedBehindOneThatHoldsTheOnlyIdleWorker) {
    ConnectionPool pool(ConnectionLimits{});
    Gate gate;
    pool.enqueue([&] { gate.Ran(); });
    ASSERT_TRUE(gate.WaitRan(1));  // its worker now waits, idle
    std::this_thread::sleep_for(20ms);
    pool.enqueue([&] {
        gate.Ran();
        gate.Hold();
    });
    pool.enqueue([&] { gate.Ran(); });
    EXPECT_TRUE(gate.WaitRan(3)) << "the third connection waited behind the held one";
    gate.Open();
    pool.shutdown();
}

}  // namespace
}  // namespace accounts
