#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Runs work on a thread of its own and tells whether it ended within ms. If
// it did not, unblock is called (it must make the work return, for instance
// by hanging up its peer) and the thread is joined, so that a call that would
// wait forever fails the test instead of hanging it.
inline bool finishesWithin(int ms, const std::function<void()> &work,
                           const std::function<void()> &unblock) {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::thread worker([&] {
        work();
        const std::lock_guard locker(lock);
        done = true;
        ended.notify_all();
    });
    bool inTime = false;
    {
        std::unique_lock locker(lock);
        inTime = ended.wait_for(locker, std::chrono::milliseconds(ms), [&] { return done; });
    }
    if (!inTime)
        unblock();
    worker.join();
    return inTime;
}
