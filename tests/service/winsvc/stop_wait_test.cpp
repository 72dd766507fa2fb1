#include "stop_wait.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace vc;
using namespace std::chrono_literals;

TEST(ServiceStopWait, LimitFromTheSystemTimeoutText) {
    struct Case {
        const char* what;
        std::optional<std::string_view> text;
        std::chrono::milliseconds limit;
    };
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
class FakeClock {
public:
    FakeClock() = default;
    FakeClock(const FakeClock&) = delete; // deps() hands out this object's address
    StopWaitDeps deps() {
        return {[this] { return t_; },
                [this](std::chrono::milliseconds d) {
                    pauses.push_back(d);
                    t_ += d;
                }};
    }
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
        FakeClock pacer;
        int queries = 0;
        Error err = waitUntilStopped(
            [&](bool& stopped) {
                ++queries;
                pacer.spend(c.queryCost);
                if (queries == c.failingAtQuery) return Error("The service cannot be queried.");
                stopped = queries == c.stoppedAtQuery;
                return Error();
            },
            c.limit, pacer.deps());
        EXPECT_EQ(queries, c.expectQueries) << c.what;
        EXPECT_EQ(bool(err), c.expectError) << c.what;
        if (c.expectError) {
            EXPECT_EQ(err.message(), "The service cannot be queried.") << c.what;
        }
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
        FakeClock pacer;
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
                EXPECT_FALSE(waited) << "waited twice";
                waited = left;
            },
            c.limit, pacer.deps());
        EXPECT_EQ(bool(err), c.expectError);
        EXPECT_EQ(waited, c.processWait);
        if (c.stoppedAlready) {
            EXPECT_EQ(queries, 0);
        }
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
    const Case cases[] = {
        {true, true, ""},
        {true, false, "the service has stopped, but its process has not ended yet"},
        {false, true, "the service has not stopped yet (its stop is still pending)"},
        {false, false, "the service has not stopped yet (its stop is still pending)"},
    };
    for (const Case& c : cases) {
        Error err = vc::restartAfterStop(c.stopped, c.processEnded);
        std::string expected = *c.expected ? prefix + c.expected + advice : "";
        EXPECT_EQ(err ? err.message() : std::string(), expected) << c.stopped << c.processEnded;
    }
}
