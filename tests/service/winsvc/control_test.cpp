/*
 * Checks what performControlAction returns and logs when an action cannot be carried out. Both
 * tests expect the return value 1 and two log entries in a fixed order: the list of valid actions,
 * then the failure with its reason. The reason tells the cases apart: a listed action fails in the
 * platform's service control, while any other text is reported as unknown.
 */
#include "control.hpp"
#include "log_capture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vc;

namespace {

// The message carries its own line break at the end, and the captured entry keeps it.
const std::string kValidActionsLine = "E: Valid actions: [\"start\" \"stop\" \"restart\" \"install\" \"uninstall\"]\n";

} // namespace

// Each action of the failure list is carried out, not refused as unknown: on Linux every one
// reaches the platform's service control, which names itself unsupported.
TEST(ControlAction, EveryListedActionIsCarriedOut) {
#ifdef _WIN32
    GTEST_SKIP() << "carrying out install, start or stop here would change the service manager of the test "
                    "prefix that the service integration test drives; that test runs each action through "
                    "the program";
#else
    for (const char* action : {"start", "stop", "restart", "install", "uninstall"}) {
        vctest::CaptureLog log;
        EXPECT_EQ(performControlAction(action), 1) << action;
        EXPECT_EQ(log.lines(), (std::vector<std::string>{
                                   kValidActionsLine,
                                   std::string("E: Failed to ") + action +
                                       " valdorin-client: service control is not supported on this platform"}))
            << action;
    }
#endif
}

TEST(ControlAction, UnknownActionsLogValidActionsThenTheFailure) {
    // Names must match exactly: other letter case, surrounding blanks, a hyphen or a joined list
    // all make an action unknown.
    const char* const unknown[] = {"foo", "Start", "STOP", "install ", " uninstall", "re-start", "start,stop"};
    for (const char* action : unknown) {
        vctest::CaptureLog log;
        EXPECT_EQ(performControlAction(action), 1) << action;
        const std::vector<std::string> lines = log.lines();
        ASSERT_EQ(lines.size(), 2u) << action;
        EXPECT_EQ(lines[0], kValidActionsLine) << action;
        EXPECT_EQ(lines[1], std::string("E: Failed to ") + action + " valdorin-client: Unknown action " + action)
            << action;
    }
}
