/*
 * Decides from states and process ids whether the service's program may be replaced, and whether a
 * start succeeded. Nothing here asks the system itself: callers pass in what they read, and
 * awaitServiceStarted gets its query, start and pause as functions. The ids that sortCopies puts
 * in holding are what checkServiceStopped takes as processes.
 */
#include "service_checks.hpp"

#include <charconv>

namespace vc::setup {

namespace {

// 24 characters hold the 20 digits of the largest 64-bit value; to_chars writes no terminator, so
// the returned end pointer bounds the string.
std::string number(std::uint64_t n) {
    char buf[24];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
}

} // namespace

int reportedServiceState(int managerState, bool programRuns) {
    constexpr int stopped = 1, stopping = 3;
    return managerState == stopped && programRuns ? stopping : managerState;
}

std::string serviceStateName(int state) {
    // The index is the state number, from 0 for missing to 7 for paused.
    static const char* const names[] = {"missing",  "stopped",    "starting", "stopping",
                                        "running",  "continuing", "pausing",  "paused"};
    if (state >= 0 && state < int(std::size(names))) return names[state];
    return "in state " + number(std::uint64_t(state));
}

Error checkServiceStopped(const std::string& service, int state, const std::string& program,
                          const std::vector<std::uint32_t>& processes) {
    if (state != kServiceMissing && state != kServiceStopped)
        return Error("The service " + service + " is still " + serviceStateName(state) +
                     " after it was told to stop, so its program and registration are left as they are. Stop "
                     "it with: sc stop " + service + " (or end its process), then run the installation again.");
    if (!processes.empty())
        return Error(program + " still runs (process id " + number(processes.front()) + ") while the service " +
                     service + " is " + serviceStateName(state) +
                     ", so it cannot be replaced or removed. End it with: taskkill /PID " +
                     number(processes.front()) + " /F, then run the installation again.");
    return {};
}

void sortCopies(const std::vector<ProgramCopy>& copies, std::uint32_t servicePid, std::vector<std::uint32_t>& holding,
                std::vector<ProgramCopy>& toEnd) {
    holding.clear();
    toEnd.clear();
    for (const ProgramCopy& c : copies) {
        if ((servicePid != 0 && c.id == servicePid) || c.systemAccount) holding.push_back(c.id);
        else toEnd.push_back(c);
    }
}

Error awaitServiceStarted(const std::string& service, const std::function<Error(int& state)>& query,
                          const std::function<Error()>& start,
                          const std::function<void(std::chrono::milliseconds)>& pause) {
    for (int poll = 0;; ++poll) {
        // Reset each round, so a query that succeeds without setting it counts as a missing
        // service.
        int state = kServiceMissing;
        if (Error err = query(state)) return err;
        if (state == kServiceRunning) return {};
        // Stopped at poll 0 starts the service; stopped at poll 1 or later is a failure, even if
        // poll 0 found it starting and no start was requested here.
        if (state == kServiceStopped && poll == 0) {
            if (Error err = start()) return err;
        } else if (state == kServiceStopped)
            return Error("The service " + service +
                         " stopped right after its start. The Application event log (source " + service +
                         ") tells why; check config.ini in the installation folder.");
        if (state == kServiceMissing) return Error("The service " + service + " is not registered.");
        // With 40 polls there are 39 pauses of 250 ms, 9.75 s in all; a last answer such as still
        // starting counts as success.
        if (poll + 1 >= kStartPolls) return {};
        pause(kStartPollInterval);
    }
}

} // namespace vc::setup
