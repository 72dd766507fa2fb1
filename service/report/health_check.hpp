#pragma once
// The health task and the reader status it reports.
#include "http.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vc {

using TimePoint = std::chrono::sys_time<std::chrono::nanoseconds>;

// The body of a health report.
struct HealthReport {
    TimePoint timestamp; // wall-clock time the report was built
    std::string status;  // readerStatus at that time
    std::string version; // serviceVersion
};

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
    // Returns null once stop has been called.
    std::shared_ptr<HealthTimer> startWait(std::chrono::steady_clock::duration length);
    // Ends the health task at its next step (used where a task must not outlive its owner).
    void stop();
    bool stopped() const;

private:
    mutable std::mutex lock_;
    std::string readerStatus_ = "UNKNOWN";
    std::shared_ptr<HealthTimer> healthCheckTimer_;
    bool stopped_ = false;
};

struct HealthCheckOptions {
    std::string endpoint;                      // restAPIURL
    bool checkCertificate = true;              // for an https endpoint
    std::string version;                       // serviceVersion
    std::chrono::milliseconds period{600000};  // the wait between reports
    std::chrono::milliseconds postTimeout{5000};
    HttpPoster post = httpPost;
    std::function<TimePoint()> now;            // wall clock; the system's when empty
    std::function<void()> onWaiting;           // called once each wait is in place (may be empty)
};

// The request of one health report with this reader status, as the health task sends it to
// an endpoint whose scheme is accepted.
HttpPost healthReportRequest(const HealthCheckOptions& options, const std::string& readerStatus);

// The health task's loop: report, wait, repeat. Returns only when the endpoint's scheme is
// not accepted or the state was stopped. A failed report is logged and followed by the
// usual wait, so a short outage does not end health reporting.
void runHealthCheck(HealthState& state, const HealthCheckOptions& options);

// The process-wide state that the health task and the reader supervisor share.
HealthState& healthState();

// Reports a change of the document reader's state ("OK" or "ERROR"): sets readerStatus and,
// when the health task is waiting, makes its wait end at once. Both under one lock.
void reportReaderStatus(const std::string& status);

// The health task's entry point that run starts: the loop with the process-wide state and
// the configured endpoint; runs for the life of the process.
void healthCheck();

} // namespace vc
