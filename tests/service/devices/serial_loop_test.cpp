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
    // When this is not empty the open fails and the other fields are not used.
    std::string openError;
    // One entry per read call. An empty entry is a successful read of zero bytes, not a failure.
    Strings reads = {};
    std::string readError = "device gone";
    // A close that fails is still recorded as an event; what changes is the log line.
    std::string closeError = "";
};

class ScriptedPort : public SerialPort {
public:
    // Keeps its own copy of the step but shares the list of events with the handler and the pause
    // hook, so that their order can be compared.
    ScriptedPort(OpenStep step, Strings& events) : step_(std::move(step)), events_(events) {}
    Error read(std::span<char> buffer, std::size_t& count) override {
        // Set before the script is checked, so a failing read reports no bytes.
        count = 0;
        // Once the script is used up, this and any later read fail. An empty reads list therefore
        // fails at the first read.
        if (next_ == step_.reads.size()) return Error(step_.readError);
        const std::string& r = step_.reads[next_++];
        // A scripted read has to fit the buffer the loop passes in; the longest in the table fills
        // kSerialReadBufferSize exactly.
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
    // Copies the bytes, as the view is not the handler's to keep. A zero-byte read shows up as
    // "take " with nothing after it.
    void take(std::string_view bytes) override { events_.push_back("take " + std::string(bytes)); }

private:
    Strings& events_;
};

// Log lines and events are two separate lists, so a case fixes the order within each but not
// between them.
struct LoopCase {
    const char* name;
    std::vector<OpenStep> steps; // one loop turn each
    Strings log;
    Strings events;              // handler calls, closes and pauses, in order
};



// A step that gives just the error text; the other fields keep their defaults. Likewise {""} is a
// port that opens and fails its first read with "device gone".
const OpenStep kAbsent{"no such port"};

// The cases share these rules: a failed open is followed by 5000 ms, a failed read by 1000 ms, and
// that pause comes before the close. A run of failed opens is logged once, and a successful open
// starts a new run. A failed close replaces the "closed" line and adds no pause, so the next turn
// opens at once.
const LoopCase kConnectionLoopCases[] = {
    LoopCase{"OnlyTheFirstOpenFailureOfARunIsLogged",
             {kAbsent, kAbsent, kAbsent},
             {"E: Open serial port: no such port"},
             {"pause 5000", "pause 5000", "pause 5000"}},
    LoopCase{"DeviceAppearsLater",
             {kAbsent, kAbsent, {"", {"ab"}}},
             {"E: Open serial port: no such port", "I: Serial port opened.",
              "E: Read from serial: device gone", "I: Serial port closed."},
             {"pause 5000", "pause 5000", "start", "take ab", "pause 1000", "close"}},
    LoopCase{"UnpluggedThenReopeningFailsAndIsLoggedAgain",
             {{"", {"x", "yz"}}, kAbsent, kAbsent},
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
             {{"", {std::string(kSerialReadBufferSize, 'q')}}},
             {"I: Serial port opened.", "E: Read from serial: device gone", "I: Serial port closed."},
             {"start", "take " + std::string(kSerialReadBufferSize, 'q'), "pause 1000", "close"}},
};

TEST(ConnectionLoop, LogAndPausesOfEveryCase) {
    for (const LoopCase& c : kConnectionLoopCases) {
        SCOPED_TRACE(c.name);
        vctest::CaptureLog log;
        Strings events;
        // A copy, because the open hook below removes steps while the table is constant.
        std::deque<OpenStep> steps(c.steps.begin(), c.steps.end());
        Strings openedNames;
        SerialLoopDeps deps;
        // Replaces the real opener, so the name COM7 reaches no device.
        deps.open = [&](const std::string& name, std::unique_ptr<SerialPort>& port) -> Error {
            openedNames.push_back(name);
            // Takes one step per open. There are as many turns as steps, so the loop may open once
            // per turn and no more; a second open would find the list empty.
            OpenStep step = steps.front();
            steps.pop_front();
            // The port is left unset when the open fails.
            if (!step.openError.empty()) return Error(step.openError);
            port = std::make_unique<ScriptedPort>(step, events);
            return {};
        };
        deps.pause = [&](milliseconds d) { events.push_back("pause " + std::to_string(d.count())); };
        RecordingHandler handler(events);
        SerialConnectionLoop loop("COM7", handler, deps);
        // One turn goes from the open to the close: it keeps reading until a read fails. A turn
        // whose open fails ends after its pause.
        for (std::size_t i = 0; i < c.steps.size(); ++i) loop.turn();
        EXPECT_EQ(log.lines(), c.log);
        EXPECT_EQ(events, c.events);
        // One open per turn, each with the name given to the loop, unchanged.
        EXPECT_EQ(openedNames, Strings(c.steps.size(), "COM7"));
    }
}


// The real opener with an empty port name: every open fails, one line, silent retries.
TEST(ConnectionLoop, EmptyPortNameFailsEveryOpenAndLogsOnce) {
    vctest::CaptureLog log;
    Strings events;
    RecordingHandler handler(events);
    // open is not set here, so the loop uses the real opener; just the pause is replaced, to avoid
    // waiting 20 seconds.
    SerialLoopDeps deps;
    deps.pause = [&](milliseconds d) { events.push_back("pause " + std::to_string(d.count())); };
    SerialConnectionLoop loop("", handler, deps);
    for (int i = 0; i < 4; ++i) loop.turn();
    Strings lines = log.lines();
    // Has to stop the test on failure, since lines[0] is used next.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("E: Open serial port: ", 0), 0u) << lines[0];
    // The reason comes from the system and may differ, so the test asks only that there is some
    // text after the prefix.
    EXPECT_GT(lines[0].size(), std::string("E: Open serial port: ").size()) << "the reason is missing";
    // The three retries after the first are silent in the log but still pause.
    EXPECT_EQ(events, Strings(4, "pause 5000"));
}

} // namespace
} // namespace vc
