#pragma once
// Rules of the Windows service wrapper that need no Windows API, kept apart so they are
// tested on every platform: the registration record, the mode decision, command-line quoting,
// the stop wait and the event-log text.
#include "error.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vc {

// Registry locations under HKEY_LOCAL_MACHINE.
inline constexpr const char* servicesKeyPath = "SYSTEM\\CurrentControlSet\\Services\\";
inline constexpr const char* eventLogApplicationKeyPath =
    "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";
inline constexpr const char* systemControlKeyPath = "SYSTEM\\CurrentControlSet\\Control";
inline constexpr const char* stopTimeoutValueName = "WaitToKillServiceTimeout";

// The event source's message file and supported types (error, warning, information).
inline constexpr const char* eventMessageFile = "%SystemRoot%\\System32\\EventCreate.exe";
inline constexpr std::uint32_t eventTypesSupported = 7;

// The service's environment: one variable, installed=true.
inline constexpr const char* serviceEnvironment = "installed=true";

// "valdorin-client (1.0.1)": the name followed by the version in parentheses.
std::string serviceDescription();

// One entry of the system's process list.
struct ProcessEntry {
    std::uint64_t id = 0;
    std::uint32_t session = 0;
    std::string imageName; // base name, UTF-8
};

// True when the parent is in the list, runs in the services' session and its image is
// services.exe (without regard to case): the process was started by the service control
// manager. Windows runs services in session 0; Wine has no separate services session and puts
// every process, services.exe included, into one session: there servicesSession is empty and
// the session is not compared.
bool startedByServiceManager(std::uint64_t parentId, const std::vector<ProcessEntry>& processes,
                             std::optional<std::uint32_t> servicesSession = 0);


// How long "stop" waits for the service to reach the stopped state: the system's
// WaitToKillServiceTimeout (decimal milliseconds, as registry text) plus 100 ms, or 20 s plus
// 100 ms when the value is missing or not a number.
std::chrono::milliseconds stopWaitLimit(std::optional<std::string_view> waitToKillText);

// The clock and pause of a polling loop, replaceable in tests.
class Pacer {
public:
    virtual ~Pacer() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void pause(std::chrono::milliseconds d) = 0;
};
Pacer& realPacer();

inline constexpr std::chrono::milliseconds stopPollInterval{50};

// Queries the service state every 50 ms until query reports it stopped or the limit has
// passed since the call. A failing query ends the wait with its error; reaching the limit
// ends it with success.
Error waitUntilStopped(const std::function<Error(bool& stopped)>& query,
                       std::chrono::milliseconds limit, Pacer& pacer = realPacer());

// The whole wait of "stop" after its request was accepted: unless the service is stopped
// already, waitUntilStopped; then what is left of the limit goes to the service's process,
// whose end waitProcess awaits (it gets the time left and returns when the process has ended
// or that time has passed; it is not called when nothing is left). The process, with its
// exclusive device handles, may live a moment after the manager reports the service stopped;
// reaching the limit ends the wait with success all the same.
Error waitUntilStoppedAndEnded(bool stoppedAlready, const std::function<Error(bool& stopped)>& query,
                               const std::function<void(std::chrono::milliseconds left)>& waitProcess,
                               std::chrono::milliseconds limit, Pacer& pacer = realPacer());

// Whether "restart" may start the service after its stop: only when the stop finished, the
// service stopped (stopped) and its process ended (processEnded; true when it was not known).
// A stop whose wait limit passed counts as done for "stop", but a start now would fail, or run
// a second process beside the first, which still holds the devices: the error says what
// happened and what to do.
Error restartAfterStop(bool stopped, bool processEnded);

// The message as it goes into the event log: every NUL character replaced by U+FFFD, so the
// whole message survives as one NUL-terminated string.
std::string eventLogText(std::string_view message);

// The longest insertion string the event log takes, in UTF-16 units.
inline constexpr std::size_t eventLogMaxUnits = 31839;

// The UTF-16 message cut to at most maxUnits units when it is longer: its beginning, then
// "... (N characters cut)", where N counts the characters (code points; a surrogate pair is
// one character) left out. A surrogate pair is never split. A message that fits is returned
// unchanged.
std::u16string cutForEventLog(std::u16string_view text, std::size_t maxUnits = eventLogMaxUnits);

} // namespace vc
