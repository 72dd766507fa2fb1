// The logging facade: how messages are built from values and formats, the console lines,
// and the fallback line when the sink fails.
#include "control.hpp"
#include "log.hpp"
#include "log_capture.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using vc::Error;
using vc::LogLevel;

// Stands for the event log: records what it is given and fails on request.
class FakeSink : public vc::LogSink {
public:
    // The message is recorded before the error is returned, so a test can count the attempts even
    // when the sink fails.
    Error write(LogLevel level, const std::string& message) override {
        got.emplace_back(level, message);
        return failWith;
    }
    std::vector<std::pair<LogLevel, std::string>> got;
    Error failWith;
};

// Installs a recording sink for each test. The sink is declared before use_, so it exists before
// it is installed and is destroyed only after use_ has let go of it.
class Facade : public testing::Test {
protected:

    // The one message the sink received.
    std::string only() {
        // EXPECT_EQ does not stop the test, so the empty case is handled again below to keep
        // front() off an empty vector. A test that logs repeatedly must clear the sink between
        // calls, or the first message would be returned again.
        EXPECT_EQ(sink.got.size(), 1u);
        return sink.got.empty() ? std::string() : sink.got.front().second;
    }

    FakeSink sink;

private:
    vctest::UseLogSink use_{&sink};
};

// A blank goes between two neighbours only if neither is text. Literals, std::string and
// std::string_view count as text; numbers, booleans and errors do not. So 1, 2, 3 gives "1 2 3",
// while 4, "x", 6 gives "4x6" because each pair there has a text in it.
TEST_F(Facade, JoinsWithBlankOnlyBetweenTwoNonTexts) {
    const Error openFailed("open config.ini: no such file or directory");
    struct Case {
        std::string got;
        std::string want;
    };
    std::vector<Case> cases;
    // The values are taken by copy, so a literal reaches logError as a const char* and not as an
    // array. The result is collected at once because the next run clears the sink.
    auto run = [&](auto... values) {
        sink.got.clear();
        vc::logError(values...);
        return only();
    };
    cases.push_back({run("Can not read config file:", openFailed),
                     "Can not read config file:open config.ini: no such file or directory"});
    cases.push_back({run("Can not parse ServerURL:", Error("parse \"x\": y")), "Can not parse ServerURL:parse \"x\": y"});
    cases.push_back({run("a", "b"), "ab"});
    cases.push_back({run(std::string("a"), std::string_view("b"), "c"), "abc"});
    cases.push_back({run(openFailed, Error("second")), "open config.ini: no such file or directory second"});
    cases.push_back({run(1, 2, 3), "1 2 3"});
    cases.push_back({run("n=", 5, "!"), "n=5!"});
    cases.push_back({run(4, "x", 6), "4x6"});
    cases.push_back({run(true, false), "true false"});
    cases.push_back({run(-7, Error("e")), "-7 e"});
    cases.push_back({run("Serial port opened."), "Serial port opened."});
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// Covers %s, %q and %v for texts, errors and lists, and the escape %%. A list is written in square
// brackets with blanks between its elements, and %q quotes each element on its own; an empty list
// gives "[]".
TEST_F(Facade, FormatsPlaceholders) {
    const std::vector<std::string> actions = {"start", "stop"};
    struct Case {
        std::string got;
        std::string want;
    };
    std::vector<Case> cases;
    auto run = [&](std::string_view fmt, auto... values) {
        sink.got.clear();
        vc::logErrorf(fmt, values...);
        return only();
    };
    cases.push_back({run("Starting %s %s.", "valdorin-client", "1.0.1"), "Starting valdorin-client 1.0.1."});
    cases.push_back({run("API call error: %s", Error("Timeout was reached")), "API call error: Timeout was reached"});
    cases.push_back({run("%q", "a\"b\\c\n\t"), "\"a\\\"b\\\\c\\n\\t\""});
    // The length 4 covers X and the three bytes after it. The control characters and the lone byte
    // FF, which is not valid UTF-8, are each shown as \xNN in lower case.
    cases.push_back({run("Invalid code scanned: %q", std::string("X\x01\x7f\xff", 4)), "Invalid code scanned: \"X\\x01\\x7f\\xff\""});
    // Valid multi-byte UTF-8 passes through %q unchanged. The literal is split before "bram"
    // because b and a are hexadecimal digits and would otherwise be taken into the escape \xAD.
    cases.push_back({run("%q", "P\xC5\x99\xC3\xAD" "bram"), "\"P\xC5\x99\xC3\xAD" "bram\""});
    cases.push_back({run("%q", Error("no \"such\" port")), "\"no \\\"such\\\" port\""});
    cases.push_back({run("Valid actions: %q", actions), "Valid actions: [\"start\" \"stop\"]"});
    cases.push_back({run("%s", actions), "[start stop]"});
    cases.push_back({run("%q", std::vector<std::string>{}), "[]"});
    cases.push_back({run("ERROR: REST API adresa nezacina http:// nebo https://"),
                     "ERROR: REST API adresa nezacina http:// nebo https://"});
    cases.push_back({run("100%% %s", "done"), "100% done"});
    // A placeholder without a value leaves a marker in the text; the message is still logged.
    cases.push_back({run("%s and %s", "one"), "one and %!s(MISSING)"});
    cases.push_back({run("%v", Error("as text")), "as text"});
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST_F(Facade, ControlActionsLineQuotesTheList) {
    sink.got.clear();
    // The line feed that ends the format reaches the sink as written. It is the console sink that
    // decides whether a line still needs one.
    vc::logErrorf("Valid actions: %q\n", vc::kControlActions);
    EXPECT_EQ(only(), "Valid actions: [\"start\" \"stop\" \"restart\" \"install\" \"uninstall\"]\n");
}

TEST_F(Facade, EachFunctionUsesItsLevel) {
    vc::logInfo("i");
    vc::logInfof("if");
    vc::logWarningf("wf");
    vc::logError("e");
    vc::logErrorf("ef");
    std::vector<std::pair<LogLevel, std::string>> want = {
        {LogLevel::Info, "i"}, {LogLevel::Info, "if"}, {LogLevel::Warning, "wf"},
        {LogLevel::Error, "e"}, {LogLevel::Error, "ef"}};
    EXPECT_EQ(sink.got, want);
}

// What reached the standard error stream while f ran.
template <class F>
std::string stderrOf(F f) {
    // Googletest allows one capture of standard error at a time, so calls must not be nested, and
    // f has to finish all its writing, threads included, before it returns.
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

// A failed write must give exactly one line on standard error, naming the level and the sink's
// reason, and must not throw or try the sink again.
TEST_F(Facade, FailingSinkWritesOneFallbackLineAndCarriesOn) {
    sink.failWith = Error("The event log file is full.");
    struct Case {
        void (*call)();
        std::string level;
    };
    const Case cases[] = {
        {[] { vc::logInfo("m"); }, "info"},
        {[] { vc::logInfof("m %s", "x"); }, "info"},
        {[] { vc::logWarningf("m"); }, "warning"},
        {[] { vc::logError("m"); }, "error"},
        {[] { vc::logErrorf("m\n"); }, "error"},
    };
    for (const Case& c : cases) {
        sink.got.clear();
        std::string err = stderrOf(c.call);
        EXPECT_EQ(sink.got.size(), 1u) << "the message is not retried";
        // regex_match compares the whole captured text, so a second line or a copy of the message
        // itself would fail the case, not just a wrong level.
        EXPECT_TRUE(std::regex_match(
            err, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Error logging )" + c.level +
                            R"(: The event log file is full\.\n)")))
            << err;
    }
}

TEST_F(Facade, NoSinkAtAllStillReachesTheFallback) {
    // Replaces the fixture's sink with none for the length of this test. The reason is left open
    // as ".+", which does not match a line feed, so one line is still required.
    vctest::UseLogSink none(nullptr);
    std::string err = stderrOf([] { vc::logError("lost"); });
    EXPECT_TRUE(std::regex_match(err, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Error logging error: .+\n)"))) << err;
}

// Installs the real console sink over the recording one of the base class, whose members are built
// first. console_ comes before use_ so that the sink outlives its installation.
class Console : public Facade {
private:
    std::unique_ptr<vc::LogSink> console_ = vc::makeConsoleLogSink();
    vctest::UseLogSink use_{console_.get()};
};

TEST_F(Console, LinesCarryPrefixTimeAndOneLineFeed) {
    struct Case {
        void (*call)();
        std::string line; // after the "X: HH:MM:SS " head
        char prefix;
    };
    // A line feed is added only where the message does not end with one: "" becomes "\n", the
    // control actions line keeps its single one, and "two\n\n" keeps both.
    const Case cases[] = {
        {[] { vc::logInfo("Serial port opened."); }, "Serial port opened.\n", 'I'},
        {[] { vc::logInfof("Starting %s %s.", "valdorin-client", "1.0.1"); }, "Starting valdorin-client 1.0.1.\n", 'I'},
        {[] { vc::logWarningf("Health check: %s", "slow"); }, "Health check: slow\n", 'W'},
        {[] { vc::logError("Can not read config file:", Error("open x")); }, "Can not read config file:open x\n", 'E'},
        {[] { vc::logErrorf("Valid actions: %q\n", vc::kControlActions); },
         "Valid actions: [\"start\" \"stop\" \"restart\" \"install\" \"uninstall\"]\n", 'E'},
        {[] { vc::logInfo(""); }, "\n", 'I'},
        {[] { vc::logInfo("two\n\n"); }, "two\n\n", 'I'},
    };
    const std::regex head(R"([IWE]: ([01]\d|2[0-3]):[0-5]\d:[0-5]\d )");
    for (const Case& c : cases) {
        std::string err = stderrOf(c.call);
        // The head, such as "I: 12:34:56 ", has 12 characters. Stopping here on shorter output
        // keeps substr(12) from throwing.
        ASSERT_GE(err.size(), 12u) << err;
        EXPECT_EQ(err[0], c.prefix) << err;
        EXPECT_TRUE(std::regex_match(err.substr(0, 12), head)) << err;
        EXPECT_EQ(err.substr(12), c.line);
    }
}

// Text from outside cannot end a line or act on the terminal: every control character of a
// value (a scan, an error's text, a list) is shown as \xNN, on one line; the program's own
// texts (literals, the format) go out as written.
TEST_F(Console, ControlCharactersOfValuesAreShownNotWritten) {
    // The zero byte is appended as a char, since a C string would end at it. The variable is
    // static so that the lambda below can use it without a capture and still convert to a function
    // pointer.
    static const std::string scan = std::string("A\nE: 06:00:00 Stopping service\r\x1B[2J\b\a") +
                                    '\0' + "Z\x7F\t";
    struct Case {
        void (*call)();
        std::string line;
    };
    // With %s a line feed in a value becomes \x0A, in upper case hexadecimal, while %q has already
    // turned it into \n. The tab in the last case stays, as it stands in a literal of the program.
    const Case cases[] = {
        {[] { vc::logWarningf("Invalid code scanned: %s", scan); },
         "W: Invalid code scanned: A\\x0AE: 06:00:00 Stopping service\\x0D\\x1B[2J\\x08\\x07\\x00Z"
         "\\x7F\\x09\n"},
        {[] { vc::logError("API call error: ", Error("server said \x1B]0;owned\a")); },
         "E: API call error: server said \\x1B]0;owned\\x07\n"},
        {[] { vc::logInfof("%s", std::vector<std::string>{"a\nb", "c"}); }, "I: [a\\x0Ab c]\n"},
        {[] { vc::logInfof("%q", std::string("a\nb")); }, "I: \"a\\nb\"\n"},
        {[] { vc::logInfo("own\ttext"); }, "I: own\ttext\n"},
    };
    for (const Case& c : cases) {
        std::string err = stderrOf(c.call);
        ASSERT_GE(err.size(), 12u) << err;
        // Joins the three characters "W: " to what follows the head, leaving out the nine of the
        // time and its blank, which vary from run to run.
        EXPECT_EQ(err.substr(0, 3) + err.substr(12), c.line);
    }
}

TEST_F(Console, LinesFromManyTasksDoNotMix) {
    const int perTask = 200;
    std::string err = stderrOf([&] {
        std::vector<std::thread> tasks;
        // Four tasks share the one sink, the odd ones through the formatting call and the even
        // ones through the joining call, so both paths compete for the stream. t is captured by
        // value because the loop goes on changing it.
        for (int t = 0; t < 4; ++t)
            tasks.emplace_back([t, perTask] {
                for (int i = 0; i < perTask; ++i) {
                    if (t % 2) vc::logInfof("task %s line with some length to make mixing visible", std::to_string(t));
                    else vc::logError("task ", t, " error line with some length to make mixing visible");
                }
            });
        // The join is inside the captured function, so all 800 lines are written before the
        // capture is read.
        for (auto& t : tasks) t.join();
    });
    const std::regex line(R"(([IE]): \d\d:\d\d:\d\d task \d( error)? line with some length to make mixing visible)");
    size_t count = 0;
    size_t start = 0;
    while (start < err.size()) {
        size_t end = err.find('\n', start);
        // Every line needs its line feed. Without this stop, npos + 1 would wrap to 0 and the loop
        // would start again from the beginning.
        ASSERT_NE(end, std::string::npos);
        std::string one = err.substr(start, end - start);
        EXPECT_TRUE(std::regex_match(one, line)) << one;
        ++count;
        start = end + 1;
    }
    // Four tasks of 200 lines make 800; fewer would mean that lines were lost even though the rest
    // are whole.
    EXPECT_EQ(count, 4u * perTask);
}

} // namespace
