#pragma once
// A one-shot event without data: fired once, releases every waiter at once, stays fired.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vc {

class StopSignal {
public:
    void fire() {
        std::lock_guard<std::mutex> guard(lock_);
        fired_ = true;
        changed_.notify_all();
    }
    bool fired() {
        std::lock_guard<std::mutex> guard(lock_);
        return fired_;
    }
    void wait() {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [this] { return fired_; });
    }
    // Waits up to interval, ending at once when the signal fires.
    void waitFor(std::chrono::milliseconds interval) {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait_for(guard, interval, [this] { return fired_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool fired_ = false;
};

} // namespace vc
