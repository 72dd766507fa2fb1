#pragma once
// The wait of "stop" (and of "restart" before its start): how long, how often the state is
// asked, and what is left for the service's process. No Windows API here, so it is tested on
// every platform; control_windows.cpp carries it out.
#include "error.hpp"
#include "pause.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

namespace vc {

// Where the system keeps the time it gives services to stop (under HKEY_LOCAL_MACHINE).
inline constexpr const char* kSystemControlKeyPath = "SYSTEM\\CurrentControlSet\\Control";
inline constexpr const char* kStopTimeoutValueName = "WaitToKillServiceTimeout";

// How long "stop" waits for the service to reach the stopped state: the system's
// WaitToKillServiceTimeout (decimal milliseconds, as registry text) plus 100 ms, or 20 s plus
// 100 ms when the value is missing or not a number.
std::chrono::milliseconds stopWaitLimit(std::optional<std::string_view> waitToKillText);

// The clock and pause of the stop's polling loop; the defaults are the real ones.
struct StopWaitDeps {
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    std::function<void(std::chrono::milliseconds)> pause = pauseFor;
};

inline constexpr std::chrono::milliseconds kStopPollInterval{50};

// Queries the service state every 50 ms until query reports it stopped or the limit has
// passed since the call. A failing query ends the wait with its error; reaching the limit
// ends it with success.
Error waitUntilStopped(const std::function<Error(bool& stopped)>& query,
                       std::chrono::milliseconds limit, const StopWaitDeps& deps = {});

// The whole wait of "stop" after its request was accepted: unless the service is stopped
// already, waitUntilStopped; then what is left of the limit goes to the service's process,
// whose end waitProcess awaits (it gets the time left and returns when the process has ended
// or that time has passed; it is not called when nothing is left). The process, with its
// exclusive device handles, may live a moment after the manager reports the service stopped;
// reaching the limit ends the wait with success all the same.
Error waitUntilStoppedAndEnded(bool stoppedAlready, const std::function<Error(bool& stopped)>& query,
                               const std::function<void(std::chrono::milliseconds left)>& waitProcess,
                               std::chrono::milliseconds limit, const StopWaitDeps& deps = {});

// Whether "restart" may start the service after its stop: only when the stop finished, the
// service stopped (stopped) and its process ended (processEnded; true when it was not known).
// A stop whose wait limit passed counts as done for "stop", but a start now would fail, or run
// a second process beside the first, which still holds the devices: the error says what
// happened and what to do.
Error restartAfterStop(bool stopped, bool processEnded);

} // namespace vc
