// Checks against the real Windows functions (under Wine on the build machine).
#include "event_log_windows.hpp"
#include "winsvc_windows.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <utility>

using namespace vc;

TEST(EventLogSink, ReportsEveryLevelIncludingMessagesWithNul) {
    std::unique_ptr<LogSink> sink;
    ASSERT_FALSE(makeEventLogSink(sink)) << "the event source could not be registered";
    using namespace std::string_literals;
    const std::pair<LogLevel, std::string> messages[] = {
        {LogLevel::Info, "Starting valdorin-client " VC_VERSION "."},
        {LogLevel::Warning, "Čtečka: warning"},
        {LogLevel::Error, "Invalid code scanned: A\0B"s},
    };
    for (const auto& [level, text] : messages) {
        Error err = sink->write(level, text);
        EXPECT_FALSE(err) << err.message();
    }
}

namespace {
HANDLE ctrlCSeen = nullptr;
BOOL WINAPI recordCtrlC(DWORD type) {
    if (type != CTRL_C_EVENT) return FALSE;
    SetEvent(ctrlCSeen);
    return TRUE;
}
} // namespace

// A program whose parent ignores Ctrl+C inherits "ignore Ctrl+C"; the terminal-mode handler
// must still see it. Wine keeps that flag as Windows does, so a real Ctrl+C shows it.
TEST(ConsoleCtrlHandler, SeesCtrlCEvenWhenTheParentIgnoredIt) {
    FreeConsole();
    if (!AllocConsole()) GTEST_SKIP() << "no console can be created here (error " << GetLastError() << ")";
    ctrlCSeen = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(ctrlCSeen, nullptr);
    ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, TRUE)); // what the program would inherit
    ASSERT_FALSE(vc::addConsoleCtrlHandler(recordCtrlC));
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    EXPECT_EQ(WaitForSingleObject(ctrlCSeen, 10000), WAIT_OBJECT_0) << "the handler never saw Ctrl+C";
    SetConsoleCtrlHandler(recordCtrlC, FALSE);
    CloseHandle(ctrlCSeen);
    FreeConsole();
}
