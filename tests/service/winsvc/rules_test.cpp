/*
 * Checks the decisions behind running as a Windows service with plain data, so no service manager
 * is needed. Time, service queries and the wait for the process are handed in as a fake clock and
 * lambdas, and process lists are written out as tables. The stop tests build on each other: a
 * timeout text becomes a limit, the limit bounds the polling, what remains of it goes to the
 * process, and the outcome decides whether a restart may start again. The remaining tests cover
 * argument quoting, detection of a start by the service manager, the service description and the
 * text for the event log.
 */
#include "quoting_cases.hpp"
#include "cmd_quote.hpp"
#include "rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>

using namespace vc;
using namespace std::chrono_literals;

TEST(ServiceCommandLine, QuotesTheImagePathLikeTheSystemSplitsIt) {
    for (const QuotingCase& c : quotingCases)
        EXPECT_EQ(quoteWindowsArgument(c.path), c.quoted) << c.what;
}

TEST(ServiceStopWait, LimitFromTheSystemTimeoutText) {
    struct Case {
        const char* what;
        std::optional<std::string_view> text;
        std::chrono::milliseconds limit;
    };
    // A usable text is decimal digits only, up to the largest 32-bit value, and the limit is that
    // many milliseconds plus 100: "5000" gives 5100ms. Anything else, including a missing value,
    // counts as 20000 and gives 20100ms. A number beyond 32 bits falls back in the same way and is
    // not clamped.
    const Case cases[] = {
        {"value missing", std::nullopt, 20100ms},
        {"usual value", "5000", 5100ms},
        {"Windows default", "20000", 20100ms},
        {"zero", "0", 100ms},
        {"leading zeros", "0050", 150ms},
        {"largest 32-bit value", "4294967295", 4294967295ms + 100ms},
        {"beyond 32 bits", "4294967296", 20100ms},
        {"empty text", "", 20100ms},
        {"not a number", "soon", 20100ms},
        {"number with unit", "5000ms", 20100ms},
        {"leading blank", " 5000", 20100ms},
        {"trailing blank", "5000 ", 20100ms},
        {"negative", "-5000", 20100ms},
        {"plus sign", "+5000", 20100ms},
        {"decimal fraction", "5000.5", 20100ms},
        {"hexadecimal", "0x1388", 20100ms},
    };
    for (const Case& c : cases) EXPECT_EQ(stopWaitLimit(c.text), c.limit) << c.what;
}

namespace {

// A clock that moves only when the loop pauses (plus a fixed cost per query), so the loop's
// timing is checked without real waiting.
class FakePacer : public Pacer {
public:
    std::chrono::steady_clock::time_point now() override { return t_; }
    // Moves the clock at once instead of sleeping, and records the pause so that a test can check
    // the interval.
    void pause(std::chrono::milliseconds d) override {
        pauses.push_back(d);
        t_ += d;
    }
    // Models time that passes inside a query. It is not recorded, so pauses holds only what the
    // loop itself asked for.
    void spend(std::chrono::milliseconds d) { t_ += d; }
    std::vector<std::chrono::milliseconds> pauses;

private:
    std::chrono::steady_clock::time_point t_{};
};

} // namespace

TEST(ServiceStopWait, PollsEvery50msUntilStoppedFailedOrTimedOut) {
    struct Case {
        const char* what;
        std::chrono::milliseconds limit;
        std::chrono::milliseconds queryCost;
        int stoppedAtQuery;  // 0: never
        int failingAtQuery;  // 0: never
        int expectQueries;
        bool expectError;
    };
    // Each round pauses 50ms, queries, and then compares the clock with the limit. With 200ms the
    // queries fall at 50, 100, 150 and 200, which makes four. With 220ms the clock is still short
    // of the limit at 200, so a fifth follows at 250. When a query costs 50ms a round takes 100ms,
    // and 200ms allows two. Running out of time is not an error here; only a failed query is.
    const Case cases[] = {
        {"stopped at the first query", 1000ms, 0ms, 1, 0, 1, false},
        {"stopped at the third query", 1000ms, 0ms, 3, 0, 3, false},
        {"query fails: the error ends the wait", 1000ms, 0ms, 0, 2, 2, true},
        {"never stops: the limit ends the wait with success", 200ms, 0ms, 0, 0, 4, false},
        {"limit not a multiple of the interval", 220ms, 0ms, 0, 0, 5, false},
        {"slow queries count against the limit", 200ms, 50ms, 0, 0, 2, false},
        {"limit below one interval still queries once", 10ms, 0ms, 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        // A new pacer for each case, so the clock starts at zero and the recorded pauses belong to
        // this case alone.
        FakePacer pacer;
        int queries = 0;
        Error err = waitUntilStopped(
            [&](bool& stopped) {
                ++queries;
                pacer.spend(c.queryCost);
                if (queries == c.failingAtQuery) return Error("The service cannot be queried.");
                // Sets the flag on every successful query. With stoppedAtQuery 0 it never becomes
                // true, because queries is already 1 at the first comparison.
                stopped = queries == c.stoppedAtQuery;
                return Error();
            },
            c.limit, pacer);
        EXPECT_EQ(queries, c.expectQueries) << c.what;
        EXPECT_EQ(bool(err), c.expectError) << c.what;
        if (c.expectError) {
            EXPECT_EQ(err.message(), "The service cannot be queried.") << c.what;
        }
        // Pauses are not shortened near the limit: even the 10ms case waits a full 50ms before its
        // only query.
        for (auto d : pacer.pauses) EXPECT_EQ(d, 50ms) << c.what;
    }
}

// After the stopped state, the service's process gets what is left of the same limit to end:
// the files it holds (its program, its ports) are free only then.
TEST(ServiceStopWait, ThenTheProcessGetsWhatIsLeftOfTheLimit) {
    struct Case {
        const char* what;
        bool stoppedAlready;
        std::chrono::milliseconds limit;
        int stoppedAtQuery;  // 0: never
        int failingAtQuery;  // 0: never
        std::optional<std::chrono::milliseconds> processWait; // what waitProcess gets; none: not called
        bool expectError;
    };
    // Queries cost nothing here, so the third one comes at 150ms and leaves 1000 - 150 = 850ms for
    // the process. The fourth comes at 200ms, which uses up a 200ms limit, and the process wait is
    // then skipped instead of being called with zero.
    const Case cases[] = {
        {"stopped at the request: the whole limit for the process", true, 1000ms, 0, 0, 1000ms, false},
        {"stopped at the third query: the rest of the limit", false, 1000ms, 3, 0, 850ms, false},
        {"stopped at the last query before the limit: nothing left, no wait", false, 200ms, 4, 0, std::nullopt,
         false},
        {"never stopped: no wait for the process", false, 200ms, 0, 0, std::nullopt, false},
        {"query fails: the error, no wait for the process", false, 1000ms, 0, 2, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePacer pacer;
        int queries = 0;
        std::optional<std::chrono::milliseconds> waited;
        Error err = waitUntilStoppedAndEnded(
            c.stoppedAlready,
            [&](bool& stopped) {
                ++queries;
                if (queries == c.failingAtQuery) return Error("The service cannot be queried.");
                stopped = queries == c.stoppedAtQuery;
                return Error();
            },
            [&](std::chrono::milliseconds left) {
                // The process wait may happen at most once per stop; a second call would also
                // overwrite the value compared below.
                EXPECT_FALSE(waited) << "waited twice";
                waited = left;
            },
            c.limit, pacer);
        EXPECT_EQ(bool(err), c.expectError);
        // Comparing optionals keeps "not called" apart from "called with 0ms".
        EXPECT_EQ(waited, c.processWait);
        if (c.stoppedAlready) {
            // A service already reported as stopped must not be queried at all, which is why the
            // whole limit is left for its process.
            EXPECT_EQ(queries, 0);
        }
    }
}

TEST(ServiceMode, StartedByServiceManagerOnlyFromServicesExeInSession0) {
    // Each entry is a process id, its session and its image name. The parent id is looked up here,
    // and both the name and the session must fit: 620 has the right name but runs in session 1.
    // The name is compared as a whole, ignoring case, so a longer name or a full path does not
    // match.
    const std::vector<ProcessEntry> system = {
        {4, 0, "System"},
        {600, 0, "services.exe"},
        {610, 0, "SERVICES.EXE"},
        {620, 1, "services.exe"},
        {630, 0, "svchost.exe"},
        {640, 1, "cmd.exe"},
        {650, 0, "services.exe.bak"},
        {660, 0, "C:\\Windows\\System32\\services.exe"},
    };
    struct Case {
        const char* what;
        std::uint64_t parent;
        bool service;
    };
    const Case cases[] = {
        {"services.exe in session 0", 600, true},
        {"name compared without regard to case", 610, true},
        {"services.exe outside session 0", 620, false},
        {"other system process in session 0", 630, false},
        {"console start", 640, false},
        {"name that only begins with services.exe", 650, false},
        {"full path is not the image name", 660, false},
        {"parent no longer in the list", 999, false},
        {"no parent", 0, false},
    };
    // Without a third argument session 0 is required, as the case of process 620 shows.
    for (const Case& c : cases) EXPECT_EQ(startedByServiceManager(c.parent, system), c.service) << c.what;
    EXPECT_FALSE(startedByServiceManager(600, {})) << "empty process list";
}

TEST(ServiceMode, WithoutAServicesSessionOnlyTheParentsNameCounts) {
    // Wine: services.exe and everything else run in session 1.
    const std::vector<ProcessEntry> wine = {
        {56, 1, "services.exe"},
        {68, 1, "winedevice.exe"},
        {652, 1, "start.exe"},
    };
    struct Case {
        const char* what;
        std::uint64_t parent;
        bool service;
    };
    const Case cases[] = {
        {"started by services.exe", 56, true},
        {"started by another system process", 68, false},
        {"started from a console", 652, false},
        {"parent no longer in the list", 999, false},
    };
    for (const Case& c : cases) {
        // Passing nullopt drops the session condition and leaves the name as the only test. With 0
        // the same list yields no match, because its processes all run in session 1.
        EXPECT_EQ(startedByServiceManager(c.parent, wine, std::nullopt), c.service) << c.what;
        EXPECT_FALSE(startedByServiceManager(c.parent, wine, 0)) << c.what << ", session 0 required";
    }
}

TEST(EventLogText, NulCharactersBecomeReplacementCharacters) {
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::string message;
        std::string text;
    };
    // The s suffix keeps NULs inside the literals. The expected text is split before the B, which
    // is a hex digit and would otherwise be read as part of \xBD.
    const Case cases[] = {
        {"plain text unchanged", "Serial port opened.", "Serial port opened."},
        {"empty message", "", ""},
        {"NUL inside", "Invalid code scanned: A\0B"s, "Invalid code scanned: A\xEF\xBF\xBD" "B"},
        {"NUL at both ends", "\0x\0"s, "\xEF\xBF\xBDx\xEF\xBF\xBD"},
        {"NULs in a row", "\0\0"s, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"other control characters unchanged", "a\tb\nc", "a\tb\nc"},
        {"UTF-8 unchanged", "Čtečka", "Čtečka"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eventLogText(c.message), c.text) << c.what;
        EXPECT_EQ(eventLogText(c.message).find('\0'), std::string::npos) << c.what;
    }
}

TEST(ServiceRegistration, DescriptionIsNameAndVersion) {
    // The version is written out, so this text has to match the version that the build carries.
    EXPECT_EQ(serviceDescription(), "valdorin-client (1.0.1)");
}

namespace {

std::u16string units(std::size_t n, char16_t c) { return std::u16string(n, c); }
std::u16string ascii16(std::string_view s) { return std::u16string(s.begin(), s.end()); }
// Takes two UTF-16 units but counts as one character in the marker.
const std::u16string kGrin = u"\U0001F600"; // one character, a surrogate pair

} // namespace

// The event log's limit is 31,839 UTF-16 units per insertion string. N in the marker counts
// characters (a surrogate pair once).
TEST(EventLogText, LongMessagesAreCutWithAVisibleMarker) {
    struct Case {
        const char* name;
        std::u16string text;
        std::size_t maxUnits;
        std::u16string expected;
    };
    // In the case with ten pairs the text has 31839 + 20 = 31859 units. The 23-unit marker leaves
    // 31816, so 23 letters and 10 pairs are removed and the count is 33, not 43. The short case
    // works the same way with a limit of 30: 7 of 50 digits stay and 43 are cut.
    const Case cases[] = {
        {"fits exactly", units(31839, u'a'), vc::eventLogMaxUnits, units(31839, u'a')},
        {"one unit over", units(31840, u'a'), vc::eventLogMaxUnits,
         units(31816, u'a') + ascii16("... (24 characters cut)")},
        {"pair at the cut stays whole", units(31814, u'a') + kGrin + units(200, u'b'),
         vc::eventLogMaxUnits, units(31814, u'a') + ascii16("... (201 characters cut)")},
        {"pairs count once", units(31839, u'a') + [] {
             std::u16string s;
             for (int i = 0; i < 10; ++i) s += kGrin;
             return s;
         }(), vc::eventLogMaxUnits, units(31816, u'a') + ascii16("... (33 characters cut)")},
        {"marker grows with N", ascii16("01234567890123456789012345678901234567890123456789"), 30,
         ascii16("0123456... (43 characters cut)")},
        {"empty", u"", vc::eventLogMaxUnits, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string got = vc::cutForEventLog(c.text, c.maxUnits);
        EXPECT_LE(got.size(), c.maxUnits);
        // The min keeps the iterator inside texts shorter than 30 units, such as the empty one.
        EXPECT_TRUE(got == c.expected) << "got " << got.size() << " units ending in \""
                                        << std::string(got.end() - std::min<std::size_t>(got.size(), 30), got.end())
                                        << "\"";
    }
}

// "restart" starts again only after a stop that finished; a stop whose wait limit passed
// (still stop-pending, or stopped with its process still running) is named as such, with what
// to do, instead of a start that fails with "already running" or runs beside the old process.
TEST(ServiceRestart, StartsOnlyAfterAFinishedStop) {
    struct Case {
        bool stopped;
        bool processEnded;
        const char* expected; // empty: the start goes ahead
    };
    const std::string prefix = "the stop did not finish within its wait limit: ";
    const std::string advice = ", so it was not started again; wait until it has stopped (sc queryex valdorin-client "
                               "shows its state and process id), then run -service start";
    // A service that has not stopped decides the message by itself, so both rows with stopped
    // false expect the same text whether or not the process has ended.
    const Case cases[] = {
        {true, true, ""},
        {true, false, "the service has stopped, but its process has not ended yet"},
        {false, true, "the service has not stopped yet (its stop is still pending)"},
        {false, false, "the service has not stopped yet (its stop is still pending)"},
    };
    for (const Case& c : cases) {
        Error err = vc::restartAfterStop(c.stopped, c.processEnded);
        // An empty expected text stands for no error at all, so the prefix and the advice are
        // added only when there is a reason to put between them.
        std::string expected = *c.expected ? prefix + c.expected + advice : "";
        EXPECT_EQ(err ? err.message() : std::string(), expected) << c.stopped << c.processEnded;
    }
}
