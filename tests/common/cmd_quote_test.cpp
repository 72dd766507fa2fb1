// Windows command-line quoting of the launcher's handler arguments.
#include "cmd_quote.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include "text_conv.hpp"
#include <windows.h>
#include <shellapi.h>
#endif

namespace {

// Checks how single arguments are quoted for a Windows command line and how a whole line is joined
// from them. One table drives two tests: the first compares the quoted text on each platform, the
// second lets the Windows parser split it again and expects the original back. A new row in the
// table is therefore checked both ways.
struct QuoteCase {
    const char* name;
    std::string arg;
    // Quotes go around only an empty argument or one with a blank or a tab. Backslashes are
    // doubled only before a quote: two of them and a quote become four, plus one that escapes the
    // quote. The closing quote counts too, so a trailing backslash is doubled once the argument is
    // wrapped, and left alone otherwise.
    std::string quoted;
};

// GoogleTest finds this by the type's namespace and prints the case name in its messages instead
// of the object's raw bytes.
void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }

// Handler arguments of the launcher and image paths on a service's command line alike.
const QuoteCase kQuoteCases[] = {
    {"Plain", "url.dll,FileProtocolHandler", "url.dll,FileProtocolHandler"},
    {"Address", "https://h:8443/#/?clientID=ws-07", "https://h:8443/#/?clientID=ws-07"},
    {"Space", "https://h/#/?clientID=desk 12", "\"https://h/#/?clientID=desk 12\""},
    {"Tab", "a\tb", "\"a\tb\""},
    {"Empty", "", "\"\""},
    {"QuoteWithoutSpace", "a\"b", "a\\\"b"},
    {"QuoteWithSpace", "a \"b\"", "\"a \\\"b\\\"\""},
    {"BackslashesBeforeQuote", "a\\\\\"b", "a\\\\\\\\\\\"b"},
    {"BackslashesBeforeQuoteWithSpace", R"(a\\"b c)", R"("a\\\\\"b c")"},
    {"BackslashesElsewhereKept", "C:\\dir\\x y", "\"C:\\dir\\x y\""},
    {"TrailingBackslashUnquoted", "C:\\dir\\", "C:\\dir\\"},
    {"TrailingBackslashBeforeClosingQuote", R"(C:\my dir\)", R"("C:\my dir\\")"},
    {"TrailingBackslashesBeforeClosingQuote", "C:\\my dir\\\\", "\"C:\\my dir\\\\\\\\\""},
    {"OnlyQuote", "\"", "\\\""},
    {"ImagePath", R"(C:\vc\valdorin-client-service.exe)", R"(C:\vc\valdorin-client-service.exe)"},
    {"ImagePathWithBlank", R"(C:\Program Files\Valdorin\svc.exe)", R"("C:\Program Files\Valdorin\svc.exe")"},
    {"ImagePathWithTab", "C:\\a\tb\\svc.exe", "\"C:\\a\tb\\svc.exe\""},
    {"UncPath", R"(\\server\share\svc.exe)", R"(\\server\share\svc.exe)"},
    {"NonAscii", "C:\\Programy\\Čtečka\\svc.exe", "C:\\Programy\\Čtečka\\svc.exe"},
};

class QuoteArgument : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteArgument, Quoted) {
    EXPECT_EQ(vc::quoteWindowsArgument(GetParam().arg), GetParam().quoted);
}

// What Windows makes of the quoted argument again: it must be the original. The first word of
// a command line follows rules of its own; the argument is the second.
TEST_P(QuoteArgument, ParsesBackOnWindows) {
#ifdef _WIN32
    std::wstring line = L"prog.exe " + vc::widen(vc::quoteWindowsArgument(GetParam().arg));
    int n = 0;
    LPWSTR* argv = ::CommandLineToArgvW(line.c_str(), &n);
    ASSERT_NE(argv, nullptr);
    std::vector<std::string> back;
    // Copied into strings of our own before the array is released below.
    for (int i = 0; i < n; ++i) back.push_back(vc::narrow(argv[i]));
    ::LocalFree(argv);
    // The program name and one argument. A blank left unquoted would give three words, and an
    // empty argument that got lost would give one.
    ASSERT_EQ(back.size(), 2u) << line.size();
    EXPECT_EQ(back[1], GetParam().arg);
#else
    // Shown as skipped, so a run on another platform does not look as if the round trip had been
    // tested.
    GTEST_SKIP() << "CommandLineToArgvW, the Windows command-line parser, exists only on Windows";
#endif
}

INSTANTIATE_TEST_SUITE_P(Table, QuoteArgument, ::testing::ValuesIn(kQuoteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsCommandLine, HandlerLineJoinsQuotedArgumentsWithSingleSpaces) {
    EXPECT_EQ(vc::windowsCommandLine({"rundll32", "url.dll,FileProtocolHandler", "http://h/#/?clientID=a b"}),
              "rundll32 url.dll,FileProtocolHandler \"http://h/#/?clientID=a b\"");
    // No arguments give an empty line, without a stray blank or quotes.
    EXPECT_EQ(vc::windowsCommandLine({}), "");
}

} // namespace
