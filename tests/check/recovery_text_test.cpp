// The service's recovery row: the failure actions said as `sc failure` sets them.
#include "checks.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vc::check;

// Checks the wording that failure actions and a reset period turn into. Each table row is handed
// to the text function, and only the start of the answer is compared, so whatever follows the
// expected words is left open.
TEST(RecoveryRow, SaysTheFailureActionsAsSetBySc) {
    using Kind = RecoveryAction::Kind;
    struct Case {
        const char* what;
        // Each delay is in milliseconds while the text speaks of whole seconds: 60000 reads as 60
        // s and 1500 as 1 s, the rest being dropped.
        std::vector<RecoveryAction> actions;
        // In seconds; with 0 the expected text names no period.
        unsigned long reset;
        const char* want;
    } cases[] = {
        {"none registered", {}, 0, "none: after a crash"},
        {"only no-action entries", {{Kind::None, 0}, {Kind::None, 60000}}, 86400, "none: after a crash"},
        {"the advice of the operations notes",
         {{Kind::Restart, 60000}, {Kind::Restart, 60000}, {Kind::Restart, 600000}},
         86400,
         "on failure: restart after 60 s, restart after 60 s, restart after 600 s (the last one for every later "
         "failure); the count starts again after 86400 s without a failure"},
        {"other kinds", {{Kind::Restart, 0}, {Kind::RunCommand, 1500}, {Kind::Reboot, 120000}}, 0,
         "on failure: restart after 0 s, run a command after 1 s, reboot the computer after 120 s"},
    };
    for (const Case& c : cases) {
        std::string got = recoveryText(c.actions, c.reset);
        EXPECT_TRUE(got.starts_with(c.want)) << c.what << ": " << got;
    }
}

} // namespace
