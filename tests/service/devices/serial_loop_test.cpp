// The connection loop's sequence of opens, reads, pauses, closes and log lines, with scripted
// ports (a close failure or a read time-out cannot be produced on demand by a real device) and
// injected pauses. The loop on real pseudo-terminals is in serial_port_posix_test.cpp.
#include "log_capture.hpp"
#include "serial_loop.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace vc {
namespace {

using Strings = std::vector<std::string>;
using std::chrono::milliseconds;

// One open attempt: an error text, or a port that delivers the given reads, then fails its
// next read with readError, and answers close with closeError (empty: success).
struct OpenStep {
    std::string openError;
    Strings reads = {};
    std::string readError = "device gone";
    std::string closeError = "";
};

class ScriptedPort : public SerialPort {
public:
    ScriptedPort(OpenStep step, Strings& events) : step_(std::move(step)), events_(events) {}
    Error read(std::span<char> buffer, std::size_t& count) override {
        count = 0;
        if (next_ == step_.reads.size()) return Error(step_.readError);
        const std::string& r = step_.reads[next_++];
        EXPECT_LE(r.size(), buffer.size());
        std::copy(r.begin(), r.end(), buffer.begin());
        count = r.size();
        return {};
    }
    Error close() override {
        events_.push_back("close");
        return step_.closeError.empty() ? Error() : Error(step_.closeError);
    }

private:
    OpenStep step_;
    Strings& events_;
    std::size_t next_ = 0;
};

class RecordingHandler : public SerialHandler {
public:
    explicit RecordingHandler(Strings& events) : events_(events) {}
    void startConnection() override { events_.push_back("start"); }
    void take(std::string_view bytes) override { events_.push_back("take " + std::string(bytes)); }

private:
    Strings& events_;
};

struct LoopCase {
    const char* name;
    std::vector<OpenStep> steps; // one loop turn each
    Strings log;
    Strings events;              // handler calls, closes and pauses, in order
};



const OpenStep absent{"no such port"};

const LoopCase kConnectionLoopCases[] = {
    LoopCase{"OnlyTheFirstOpenFailureOfARunIsLogged",
             {absent, absent, absent},
             {"E: Open serial port: no such port"},
             {"pause 5000", "pause 5000", "pause 5000"}},
    LoopCase{"DeviceAppearsLater",
             {absent, absent, {"", {"ab"}}},
             {"E: Open serial port: no such port", "I: Serial port opened.",
              "E: Read from serial: device gone", "I: Serial port closed."},
             {"pause 5000", "pause 5000", "start", "take ab", "pause 1000", "close"}},
    LoopCase{"UnpluggedThenReopeningFailsAndIsLoggedAgain",
             {{"", {"x", "yz"}}, absent, absent},
             {"I: Serial port opened.", "E: Read from serial: device gone", "I: Serial port closed.",
              "E: Open serial port: no such port"},
             {"start", "take x", "take yz", "pause 1000", "close", "pause 5000", "pause 5000"}},
    LoopCase{"EveryReopeningLogsOpenedAgain",
             {{""}, {""}, {"", {}, "cable pulled"}},
             {"I: Serial port opened.", "E: Read from serial: device gone", "I: Serial port closed.",
              "I: Serial port opened.", "E: Read from serial: device gone", "I: Serial port closed.",
              "I: Serial port opened.", "E: Read from serial: cable pulled", "I: Serial port closed."},
             {"start", "pause 1000", "close", "start", "pause 1000", "close", "start", "pause 1000",
              "close"}},
    LoopCase{"CloseFailureIsLoggedAndReopeningFollowsAtOnce",
             {{"", {}, "device gone", "handle is bad"}, {""}},
             {"I: Serial port opened.", "E: Read from serial: device gone",
              "E: Close serial port: handle is bad", "I: Serial port opened.",
              "E: Read from serial: device gone", "I: Serial port closed."},
             {"start", "pause 1000", "close", "start", "pause 1000", "close"}},
    LoopCase{"ZeroByteReadIsNotAFailure",
             {{"", {"", "a", ""}}},
             {"I: Serial port opened.", "E: Read from serial: device gone", "I: Serial port closed."},
             {"start", "take ", "take a", "take ", "pause 1000", "close"}},
    LoopCase{"AFullBufferIsHandedOver",
             {{"", {std::string(serialReadBufferSize, 'q')}}},
             {"I: Serial port opened.", "E: Read from serial: device gone", "I: Serial port closed."},
             {"start", "take " + std::string(serialReadBufferSize, 'q'), "pause 1000", "close"}},
};

TEST(ConnectionLoop, LogAndPausesOfEveryCase) {
    for (const LoopCase& c : kConnectionLoopCases) {
        SCOPED_TRACE(c.name);
        vctest::CaptureLog log;
        Strings events;
        std::deque<OpenStep> steps(c.steps.begin(), c.steps.end());
        Strings openedNames;
        SerialLoopEnv env;
        env.open = [&](const std::string& name, std::unique_ptr<SerialPort>& port) -> Error {
            openedNames.push_back(name);
            OpenStep step = steps.front();
            steps.pop_front();
            if (!step.openError.empty()) return Error(step.openError);
            port = std::make_unique<ScriptedPort>(step, events);
            return {};
        };
        env.pause = [&](milliseconds d) { events.push_back("pause " + std::to_string(d.count())); };
        RecordingHandler handler(events);
        SerialConnectionLoop loop("COM7", handler, env);
        for (std::size_t i = 0; i < c.steps.size(); ++i) loop.turn();
        EXPECT_EQ(log.lines(), c.log);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(openedNames, Strings(c.steps.size(), "COM7"));
    }
}


// The real opener with an empty port name: every open fails, one line, silent retries.
TEST(ConnectionLoop, EmptyPortNameFailsEveryOpenAndLogsOnce) {
    vctest::CaptureLog log;
    Strings events;
    RecordingHandler handler(events);
    SerialLoopEnv env;
    env.pause = [&](milliseconds d) { events.push_back("pause " + std::to_string(d.count())); };
    SerialConnectionLoop loop("", handler, env);
    for (int i = 0; i < 4; ++i) loop.turn();
    Strings lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("E: Open serial port: ", 0), 0u) << lines[0];
    EXPECT_GT(lines[0].size(), std::string("E: Open serial port: ").size()) << "the reason is missing";
    EXPECT_EQ(events, Strings(4, "pause 5000"));
}

// A read that completes with 0 bytes well before the read time-out (a driver after a surprise
// removal may do that for ever) is followed by a port status check: its failure becomes the
// read's error (close and reopen), else a 100 ms pause keeps the task from spinning.
TEST(EarlyEmptyRead, StatusCheckAndPause) {
    using std::chrono::milliseconds;
    const milliseconds timeout{4294967294};
    struct Case {
        const char* name;
        std::size_t count;
        milliseconds elapsed;
        milliseconds readTimeout;
        const char* statusError; // nullptr: the status check succeeds
        std::vector<std::string> expectedCalls;
        std::string expectedError; // empty: none
    };
    const Case cases[] = {
        {"bytes", 5, milliseconds{0}, timeout, nullptr, {}, ""},
        {"empty at the time-out", 0, timeout, timeout, nullptr, {}, ""},
        {"empty after the time-out", 0, timeout + milliseconds{1}, timeout, nullptr, {}, ""},
        {"empty early, port fine", 0, milliseconds{3}, timeout, nullptr, {"status", "pause 100"}, ""},
        {"empty early, port gone", 0, milliseconds{3}, timeout, "ClearCommError \\\\.\\COM3: gone",
         {"status"}, "ClearCommError \\\\.\\COM3: gone"},
        {"empty without a total time-out", 0, milliseconds{60000}, milliseconds::max(), nullptr,
         {"status", "pause 100"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> calls;
        EmptyReadCheck check;
        check.portPath = "\\\\.\\COM3";
        check.portStatus = [&]() -> Error {
            calls.push_back("status");
            return c.statusError ? Error(c.statusError) : Error();
        };
        check.pause = [&](milliseconds d) { calls.push_back("pause " + std::to_string(d.count())); };
        std::size_t run = 0;
        Error err = checkEarlyEmptyRead(c.count, c.elapsed, c.readTimeout, check, run);
        EXPECT_EQ(calls, c.expectedCalls);
        EXPECT_EQ(err ? err.message() : std::string(), c.expectedError);
    }
}

// A driver that keeps answering the status check on a stale handle: a run of 50 early empty
// reads in a row (at least 5 s with their pauses) ends the connection as a read error does,
// so the port is reopened. Bytes, or a read that lasted the time-out, end a run; after the
// error a new run starts from 0.
TEST(EarlyEmptyRead, RunOfFiftyReopensThePort) {
    using std::chrono::milliseconds;
    const milliseconds timeout{4294967294};
    struct Read {
        std::size_t count;
        milliseconds elapsed;
        int times;
    };
    struct Case {
        const char* name;
        std::vector<Read> reads;
        int expectedPauses;               // 100 ms pauses, over all reads
        std::vector<int> expectedErrorsAt; // the 1-based reads that return the error
        std::size_t runAfter;              // the run left after the last read
    };
    const Case cases[] = {
        {"49 empty reads: no error yet", {{0, milliseconds{0}, 49}}, 49, {}, 49},
        {"the 50th ends the connection", {{0, milliseconds{0}, 50}}, 49, {50}, 0},
        {"slow empty reads count alike", {{0, milliseconds{400}, 50}}, 49, {50}, 0},
        {"bytes end the run", {{0, milliseconds{0}, 49}, {3, milliseconds{0}, 1}, {0, milliseconds{0}, 49}}, 98, {},
         49},
        {"a read that lasted the time-out ends the run",
         {{0, milliseconds{0}, 49}, {0, timeout, 1}, {0, milliseconds{0}, 10}}, 59, {}, 10},
        {"after the error a new run starts", {{0, milliseconds{0}, 110}}, 108, {50, 100}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int pauses = 0, readNumber = 0;
        std::vector<int> errorsAt;
        EmptyReadCheck check;
        check.portPath = "\\\\.\\COM3";
        check.portStatus = []() -> Error { return {}; };
        check.pause = [&](milliseconds d) {
            EXPECT_EQ(d, serialEarlyEmptyReadPause);
            ++pauses;
        };
        std::size_t run = 0;
        for (const Read& r : c.reads) {
            for (int i = 0; i < r.times; ++i) {
                ++readNumber;
                if (Error err = checkEarlyEmptyRead(r.count, r.elapsed, timeout, check, run)) {
                    errorsAt.push_back(readNumber);
                    EXPECT_EQ(err.message(), "read \\\\.\\COM3: 50 empty reads in a row, though the driver reports "
                                             "no error (as some do after the device was unplugged); the port is "
                                             "closed and opened again");
                }
            }
        }
        EXPECT_EQ(pauses, c.expectedPauses);
        EXPECT_EQ(errorsAt, c.expectedErrorsAt);
        EXPECT_EQ(run, c.runAfter);
    }
}

} // namespace
} // namespace vc
