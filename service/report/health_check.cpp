/*
 * Sends health reports in a loop, with a wait after each that a new reader status cuts short.
 * HealthState shares the status and the current timer between the tasks.
 */
#include "health_check.hpp"

namespace vc {

HealthTimer::HealthTimer(std::chrono::steady_clock::duration length)
    : deadline_(std::chrono::steady_clock::now() + length) {}

void HealthTimer::expireNow() {
    std::lock_guard<std::mutex> guard(lock_);
    expired_ = true;
    wake_.notify_all();
}

void HealthTimer::wait() {
    std::unique_lock<std::mutex> guard(lock_);
    // The condition guards against spurious wake-ups and returns at once if expireNow came before
    // the wait.
    wake_.wait_until(guard, deadline_, [this] { return expired_; });
    expired_ = true;
}

void HealthState::reportReaderStatus(const std::string& status) {
    std::lock_guard<std::mutex> guard(lock_);
    readerStatus_ = status;
    // Takes the timer's lock while holding the state's. HealthTimer never takes them the other way
    // round, which would risk a deadlock.
    if (healthCheckTimer_) healthCheckTimer_->expireNow();
}

std::string HealthState::readerStatus() const {
    std::lock_guard<std::mutex> guard(lock_);
    return readerStatus_;
}

std::shared_ptr<HealthTimer> HealthState::startWait(std::chrono::steady_clock::duration length) {
    auto timer = std::make_shared<HealthTimer>(length);
    std::lock_guard<std::mutex> guard(lock_);
    healthCheckTimer_ = timer;
    return timer;
}

void runHealthCheck(HealthState& state, const Reporter& reporter, HealthCheckDeps deps) {
    while (deps.keepRunning()) {
        const HealthReport report{deps.now(), state.readerStatus(), deps.version};
        // False ends the task for good.
        if (!reporter.sendHealthReport(report, deps.postTimeout)) return;

        std::shared_ptr<HealthTimer> timer = state.startWait(deps.period);
        deps.onWaiting();
        // Asked with the wait in place: a status report from here on ends it at once.
        if (!deps.keepRunning()) return;
        timer->wait();
    }
}

} // namespace vc
