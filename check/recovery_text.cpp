/*
 * Puts the service's recovery settings into one sentence for people: the actions in their order
 * with their delays, and the time after which failures are counted afresh.
 */
#include "checks.hpp"

#include <algorithm>
#include <charconv>

namespace vc::check {

std::string decimal(unsigned long value) {
    char digits[16];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, ec == std::errc() ? end : digits);
}

std::string recoveryText(const std::vector<RecoveryAction>& actions, unsigned long resetSeconds) {
    // all_of is true for an empty list, so a service without actions and one whose actions all do
    // nothing get the same text.
    const bool none = std::all_of(actions.begin(), actions.end(),
                                  [](const RecoveryAction& a) { return a.kind == RecoveryAction::Kind::None; });
    if (none)
        return "none: after a crash, or when it ends because config.ini cannot be read, the service stays stopped";
    std::string out;
    for (const RecoveryAction& a : actions) {
        const char* what = a.kind == RecoveryAction::Kind::Restart      ? "restart"
                           : a.kind == RecoveryAction::Kind::Reboot     ? "reboot the computer"
                           : a.kind == RecoveryAction::Kind::RunCommand ? "run a command"
                                                                        : "nothing";
        // Whole seconds, rounded down: 60000 ms reads "60 s" and 1500 ms reads "1 s". The comma
        // goes before each action but the first.
        out += (out.empty() ? "" : ", ") + std::string(what) + " after " + decimal(a.delayMs / 1000) + " s";
    }
    return "on failure: " + out + " (the last one for every later failure); the count starts again after " +
           decimal(resetSeconds) + " s without a failure";
}

} // namespace vc::check
