#pragma once
// The health task and the reader status it reports.
#include "reporter.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vc {

// One wait of the health task that another task can make end at once.
class HealthTimer {
public:
    explicit HealthTimer(std::chrono::steady_clock::duration length);
    // Makes the wait end at once; no effect on a wait that has already ended.
    void expireNow();
    // Returns when the length has passed or expireNow was called.
    void wait();

private:
    std::mutex lock_;
    std::condition_variable wake_;
    bool expired_ = false;
    const std::chrono::steady_clock::time_point deadline_;
};

// readerStatus and healthCheckTimer, guarded together by one lock.
class HealthState {
public:
    // Sets readerStatus ("OK" or "ERROR") and, when a wait exists, expires it now.
    void reportReaderStatus(const std::string& status);
    std::string readerStatus() const;
    // Starts a new wait and stores it as healthCheckTimer in place of the previous one.
    std::shared_ptr<HealthTimer> startWait(std::chrono::steady_clock::duration length);

private:
    mutable std::mutex lock_;
    std::string readerStatus_ = "UNKNOWN";
    std::shared_ptr<HealthTimer> healthCheckTimer_;
};

// The health task's own values and seams (the shape of every seam: see ReporterDeps).
struct HealthCheckDeps {
    std::string version;                       // kServiceVersion
    std::chrono::milliseconds period{600000};  // the wait between reports
    std::chrono::milliseconds postTimeout{5000};
    std::function<TimePoint()> now = [] {      // wall clock
        return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    };
    std::function<void()> onWaiting = [] {};   // called once each wait is in place
    // Asked before each report and once each wait is in place (after onWaiting); false ends
    // the task there. A task that must end during a wait is told so and then woken by a
    // status report (reportReaderStatus), which ends the wait.
    std::function<bool()> keepRunning = [] { return true; };
};

// The health task's loop: report through the reporter, wait, repeat. Returns only when the
// endpoint's scheme is not accepted or keepRunning says so (never, in the real program). A
// failed report is logged and followed by the usual wait, so a short outage does not end
// health reporting.
void runHealthCheck(HealthState& state, const Reporter& reporter, HealthCheckDeps deps);

} // namespace vc
