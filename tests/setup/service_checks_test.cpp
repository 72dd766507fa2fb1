// The installer's checks on the service: when its program and registration may change, and
// when a start counts as failed. Windows Installer's own stop and start cannot be made to go
// wrong at will under Wine, so the decisions are tested here as tables.
#include "service_checks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vc::setup;

// Drives the decisions about the service from tables of state numbers, process ids and accounts,
// so the rows need no real service. Each row is named in the failure output, and a refusal is
// matched by part of its text. The wait for a start reaches the service only through callbacks,
// which answer from the row's script and count the questions, starts and pauses.
const std::string kProgram = "C:\\Program Files\\valdorin-client\\valdorin-client-service.exe";

TEST(ServiceChecks, ChangesOnlyWhenStoppedAndEnded) {
    struct Case {
        const char* what;
        int state;
        std::vector<std::uint32_t> processes;
        const char* refusal; // part of the message; nullptr: allowed
    };
    // A process still listed refuses the change even when the service is stopped or missing, while
    // states such as 3 refuse with an empty list too. The bare numbers are Windows service states:
    // 2 starting, 3 stopping, 7 paused. 12 is none of them, so the message quotes the number
    // itself.
    const Case cases[] = {
        {"no such service, no process", kServiceMissing, {}, nullptr},
        {"stopped, its process ended", kServiceStopped, {}, nullptr},
        {"stopped, its process still there", kServiceStopped, {4242},
         "still runs (process id 4242) while the service valdorin-client is stopped, so it cannot be replaced "
         "or removed. End it with: taskkill /PID 4242 /F"},
        {"missing, the program run by hand", kServiceMissing, {17}, "taskkill /PID 17 /F"},
        {"still stopping (the stop's wait ran out)", 3, {},
         "The service valdorin-client is still stopping after it was told to stop, so its program and "
         "registration are left as they are. Stop it with: sc stop valdorin-client"},
        {"running (the stop failed)", kServiceRunning, {}, "is still running after it was told to stop"},
        {"starting", 2, {9}, "is still starting"},
        {"paused", 7, {}, "is still paused"},
        {"a state this program does not know", 12, {}, "is still in state 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vc::Error err = checkServiceStopped("valdorin-client", c.state, kProgram, c.processes);
        // The continue below keeps a null refusal away from find, which needs a real string.
        if (!c.refusal) {
            EXPECT_FALSE(err) << err.message();
            continue;
        }
        ASSERT_TRUE(err);
        EXPECT_NE(err.message().find(c.refusal), std::string::npos) << err.message();
        EXPECT_NE(err.message().find("then run the installation again"), std::string::npos) << err.message();
    }
}

// Which copies of the service's program hold an installation up and which are ended. Under
// Wine every process runs as the one account, so a copy run by the system account exists only
// in this table (and on a real machine, docs/real-windows.md).
TEST(ServiceChecks, OnlyTheServiceAndTheSystemAccountHoldAnInstallationUp) {
    struct Case {
        const char* what;
        std::vector<ProgramCopy> copies;
        std::uint32_t servicePid;
        std::vector<std::uint32_t> holding;
        std::vector<std::uint32_t> ended;
    };
    // The flag is true for the system account and also for an account that cannot be read, so a
    // doubtful copy holds the installation up and is not ended. servicePid50 has it false: only a
    // match with the service's process id makes it hold.
    const ProgramCopy user{31, false, "DESK-7\\clerk", {}};
    const ProgramCopy system{40, true, "NT AUTHORITY\\SYSTEM", {}};
    const ProgramCopy unreadable{41, true, "an account that cannot be read", {}};
    const ProgramCopy servicePid50{50, false, "NT SERVICE\\valdorin-client", {}};
    const Case cases[] = {
        {"nothing runs", {}, 0, {}, {}},
        {"a user's console copy is ended", {user}, 0, {}, {31}},
        {"the service's own process holds, whatever its account", {servicePid50}, 50, {50}, {}},
        {"a copy run by the system account holds", {system}, 0, {40}, {}},
        {"a copy whose account cannot be read holds", {unreadable}, 0, {41}, {}},
        {"the service running and a user's copy beside it", {servicePid50, user}, 50, {50}, {31}},
        {"no service process: the same id is a user's copy", {servicePid50}, 0, {}, {50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both lists start with leftovers, 99 and the user's copy 31, so a sortCopies that
        // appended without emptying them would fail even the row where nothing runs.
        std::vector<std::uint32_t> holding = {99};
        std::vector<ProgramCopy> toEnd = {user};
        sortCopies(c.copies, c.servicePid, holding, toEnd);
        EXPECT_EQ(holding, c.holding);
        std::vector<std::uint32_t> ended;
        for (const ProgramCopy& p : toEnd) ended.push_back(p.id);
        EXPECT_EQ(ended, c.ended);
    }
}

TEST(ServiceChecks, AwaitStartedDecidesOnTheFirstRunningOrStoppedState) {
    struct Case {
        const char* what;
        std::vector<int> states; // what each question answers; the last one repeats
        bool queryFails;
        int questions;           // how many are asked
        const char* refusal;     // nullptr: success
    };
    const Case cases[] = {
        {"running at once", {kServiceRunning}, false, 1, nullptr},
        {"starting, then running", {2, 2, 2, kServiceRunning}, false, 4, nullptr},
        {"stopped right after the start", {2, kServiceStopped}, false, 2,
         "The service valdorin-client stopped right after its start. The Application event log (source "
         "valdorin-client) tells why"},
        {"stopped at first (never started): started once, then running", {kServiceStopped, 2, kServiceRunning},
         false, 3, nullptr},
        {"stopped at first, started once, stopped again", {kServiceStopped, 2, kServiceStopped}, false, 3,
         "stopped right after its start"},
        {"stopped at first, started once, stays stopped", {kServiceStopped}, false, 2,
         "stopped right after its start"},
        {"gone", {kServiceMissing}, false, 1, "is not registered"},
        {"still starting when the wait ends: the accepted start stands", {2}, false, kStartPolls, nullptr},
        {"stopping, then stopped", {3, kServiceStopped}, false, 2, "stopped right after its start"},
        {"the service manager cannot be asked", {kServiceRunning}, true, 1, "cannot be asked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int asked = 0;
        int starts = 0;
        std::vector<std::chrono::milliseconds> pauses;
        vc::Error err = awaitServiceStarted(
            "valdorin-client",
            [&](int& state) {
                // The index is the count of earlier questions, held at the last entry: {2} answers
                // 2 to all kStartPolls questions. A row needs at least one state, since size() - 1
                // would wrap on an empty list.
                state = c.states[std::min<std::size_t>(std::size_t(asked), c.states.size() - 1)];
                ++asked;
                // The state is filled in even when the query fails. That row says running, so a
                // wait that trusted the state before the error would wrongly report success.
                return c.queryFails ? vc::Error("the manager cannot be asked") : vc::Error();
            },
            [&] {
                ++starts;
                return vc::Error();
            },
            [&](std::chrono::milliseconds d) { pauses.push_back(d); });
        EXPECT_EQ(asked, c.questions);
        // A stop seen after 2 or 3 must not cause a start. A script of kServiceStopped alone is
        // asked twice, started once and then refused.
        EXPECT_EQ(starts, c.states.front() == kServiceStopped ? 1 : 0) << "one start, only when found stopped first";
        // Four questions leave three pauses, and a decision on the first question leaves none.
        ASSERT_EQ(pauses.size(), std::size_t(c.questions - 1)) << "a pause between two questions only";
        for (auto d : pauses) EXPECT_EQ(d, kStartPollInterval);
        if (!c.refusal) {
            EXPECT_FALSE(err) << err.message();
        } else {
            ASSERT_TRUE(err);
            EXPECT_NE(err.message().find(c.refusal), std::string::npos) << err.message();
        }
    }
}

// Stopped for the service manager while its program still runs: stopping (its files are in
// use). Every other state is passed on as it is.
TEST(ServiceChecks, ReportedState) {
    struct Case {
        int managerState;
        bool programRuns;
        int reported;
    };
    // Only {1, true} changes, to 3. State 0 stays 0 even with the program running, and 3 stays 3,
    // so applying the rule to its own result changes nothing.
    const Case cases[] = {
        {0, false, 0}, {0, true, 0}, {1, false, 1}, {1, true, 3}, {3, false, 3},
        {3, true, 3},  {4, true, 4}, {4, false, 4}, {2, true, 2}, {7, true, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reportedServiceState(c.managerState, c.programRuns), c.reported)
            << c.managerState << " " << c.programRuns;
}

} // namespace
