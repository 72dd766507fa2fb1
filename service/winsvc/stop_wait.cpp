/*
 * Works out how long to wait for a stop, carries out the wait by polling, and decides whether a
 * start may follow. The caller supplies the state query and the process wait; clock and pause come
 * from StopWaitDeps, so replacing them lets the loop run without real time.
 */
#include "stop_wait.hpp"

#include "version.hpp"

#include <charconv>
#include <cstdint>

namespace vc {

std::chrono::milliseconds stopWaitLimit(std::optional<std::string_view> text) {
    using std::chrono::milliseconds;
    const milliseconds extra{100};
    const milliseconds fallback{20000};
    if (!text || text->empty()) return fallback + extra;
    std::uint32_t ms = 0;
    const char* first = text->data();
    const char* last = first + text->size();
    // The whole text must be an unsigned decimal number that fits 32 bits: "0" gives 100 ms, while
    // "12 s" falls back to 20100 ms.
    auto [end, ec] = std::from_chars(first, last, ms);
    if (ec != std::errc() || end != last) return fallback + extra;
    return milliseconds(ms) + extra;
}

Error waitUntilStopped(const std::function<Error(bool&)>& query, std::chrono::milliseconds limit,
                       const StopWaitDeps& deps) {
    const auto deadline = deps.now() + limit;
    for (;;) {
        deps.pause(kStopPollInterval);
        bool stopped = false;
        if (Error err = query(stopped)) return err;
        // Running out of time returns success too, so the result alone does not tell whether the
        // service stopped.
        if (stopped || deps.now() >= deadline) return {};
    }
}

Error waitUntilStoppedAndEnded(bool stoppedAlready, const std::function<Error(bool&)>& query,
                               const std::function<void(std::chrono::milliseconds)>& waitProcess,
                               std::chrono::milliseconds limit, const StopWaitDeps& deps) {
    const auto deadline = deps.now() + limit;
    if (!stoppedAlready) {
        if (Error err = waitUntilStopped(query, limit, deps)) return err;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - deps.now());
    // A remainder under one millisecond is truncated to zero and skips the wait, as does a
    // deadline already passed.
    if (left > std::chrono::milliseconds::zero()) waitProcess(left);
    return {};
}

Error restartAfterStop(bool stopped, bool processEnded) {
    if (stopped && processEnded) return {};
    std::string what = stopped ? "the service has stopped, but its process has not ended yet"
                               : "the service has not stopped yet (its stop is still pending)";
    return Error("the stop did not finish within its wait limit: " + what +
                 ", so it was not started again; wait until it has stopped (sc queryex " + kServiceName +
                 " shows its state and process id), then run -service start");
}

} // namespace vc
