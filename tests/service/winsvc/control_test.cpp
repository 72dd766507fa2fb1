#include "control.hpp"
#include "log.hpp"

#include <gtest/gtest.h>

#include <mutex>

using namespace vc;

namespace {

// Records every message the facade hands to the sink.
class CapturingSink : public LogSink {
public:
    Error write(LogLevel level, const std::string& message) override {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back({level, message});
        return {};
    }
    struct Line {
        LogLevel level;
        std::string message;
    };
    std::mutex lock;
    std::vector<Line> lines;
};

class ControlAction : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = logSink;
        logSink = &sink;
    }
    void TearDown() override { logSink = saved_; }
    CapturingSink sink;

private:
    LogSink* saved_ = nullptr;
};

} // namespace

TEST_F(ControlAction, ActionsInTheOrderOfTheFailureList) {
    EXPECT_EQ(controlActions, (std::vector<std::string>{"start", "stop", "restart", "install", "uninstall"}));
}

TEST_F(ControlAction, UnknownActionsLogValidActionsThenTheFailure) {
    const char* const unknown[] = {"foo", "Start", "STOP", "install ", " uninstall", "re-start", "start,stop"};
    for (const char* action : unknown) {
        sink.lines.clear();
        EXPECT_EQ(performControlAction(action), 1) << action;
        ASSERT_EQ(sink.lines.size(), 2u) << action;
        EXPECT_EQ(sink.lines[0].level, LogLevel::Error) << action;
        EXPECT_EQ(sink.lines[0].message, "Valid actions: [\"start\" \"stop\" \"restart\" \"install\" \"uninstall\"]\n")
            << action;
        EXPECT_EQ(sink.lines[1].level, LogLevel::Error) << action;
        EXPECT_EQ(sink.lines[1].message,
                  std::string("Failed to ") + action + " valdorin-client: Unknown action " + action)
            << action;
    }
}
