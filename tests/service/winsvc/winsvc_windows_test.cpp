// Checks against the real Windows functions (under Wine on the build machine).
#include "event_log_windows.hpp"
#include "quoting_cases.hpp"
#include "cmd_quote.hpp"
#include "rules.hpp"
#include "winsvc_windows.hpp"
#include "text_conv.hpp"

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

using namespace vc;

TEST(ServiceCommandLine, SystemSplittingGivesThePathBack) {
    for (const QuotingCase& c : quotingCases) {
        // The first word of a command line follows rules of its own; the path is the second.
        std::wstring line = L"prog.exe " + widen(quoteWindowsArgument(c.path));
        int n = 0;
        LPWSTR* argv = ::CommandLineToArgvW(line.c_str(), &n);
        ASSERT_NE(argv, nullptr) << c.what;
        EXPECT_EQ(n, 2) << c.what;
        if (n == 2) {
            EXPECT_EQ(narrow(argv[1]), c.path) << c.what;
        }
        ::LocalFree(argv);
    }
}

TEST(EventLogSink, ReportsEveryLevelIncludingMessagesWithNul) {
    std::unique_ptr<LogSink> sink;
    ASSERT_FALSE(makeEventLogSink(sink)) << "the event source could not be registered";
    using namespace std::string_literals;
    const std::pair<LogLevel, std::string> messages[] = {
        {LogLevel::Info, "Starting valdorin-client 1.0.1."},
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
