// How log text reaches a standard handle on Windows. Wine cannot show a console's screen
// buffer here (GetConsoleMode fails on every console output handle it gives), so the branch
// taken and the values handed to WriteConsoleW and WriteFile are checked with stand-ins; a
// real pipe checks the byte path.
#include "console_windows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vc::platform::ConsoleWriteApi;

struct Recorded {
    std::vector<std::wstring> consoleWrites;
    std::vector<std::string> fileWrites;
};

ConsoleWriteApi standIn(bool console, Recorded& rec, DWORD maxPerCall = MAXDWORD) {
    ConsoleWriteApi api;
    api.getConsoleMode = [console](HANDLE, DWORD* mode) {
        *mode = ENABLE_PROCESSED_OUTPUT;
        return console ? TRUE : FALSE;
    };
    api.writeConsole = [&rec, maxPerCall](HANDLE, const wchar_t* text, DWORD units, DWORD* written) {
        *written = std::min(units, maxPerCall);
        rec.consoleWrites.emplace_back(text, *written);
        return TRUE;
    };
    api.writeFile = [&rec, maxPerCall](HANDLE, const char* bytes, DWORD size, DWORD* written) {
        *written = std::min(size, maxPerCall);
        rec.fileWrites.emplace_back(bytes, *written);
        return TRUE;
    };
    return api;
}

const std::string kLine = "W: 10:15:05 Invalid code scanned: \xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD \xF0\x9F\x98\x80\n";
const std::wstring kLineWide = L"W: 10:15:05 Invalid code scanned: \u017Elu\u0165ou\u010Dk\u00FD \U0001F600\n";

TEST(ConsoleOutput, ConsoleGetsUtf16AndOtherHandlesGetTheBytes) {
    Recorded console;
    vc::platform::writeText(nullptr, kLine, standIn(true, console));
    EXPECT_TRUE(console.fileWrites.empty());
    ASSERT_EQ(console.consoleWrites.size(), 1u);
    EXPECT_EQ(console.consoleWrites[0], kLineWide);

    Recorded pipe;
    vc::platform::writeText(nullptr, kLine, standIn(false, pipe));
    EXPECT_TRUE(pipe.consoleWrites.empty());
    ASSERT_EQ(pipe.fileWrites.size(), 1u);
    EXPECT_EQ(pipe.fileWrites[0], kLine);
}

TEST(ConsoleOutput, LongTextGoesInPiecesThatKeepSurrogatePairsWhole) {
    // A pair straddles the first piece's limit: that piece ends before it.
    std::string text(vc::platform::kConsoleChunkUnits - 1, 'a');
    text += "\xF0\x9F\x98\x80" + std::string(10, 'b');
    Recorded rec;
    vc::platform::writeText(nullptr, text, standIn(true, rec));
    ASSERT_EQ(rec.consoleWrites.size(), 2u);
    EXPECT_EQ(rec.consoleWrites[0], std::wstring(vc::platform::kConsoleChunkUnits - 1, L'a'));
    EXPECT_EQ(rec.consoleWrites[1], L"\U0001F600" + std::wstring(10, L'b'));

    // A handle that takes less than it was given gets the rest in further calls.
    Recorded partial;
    vc::platform::writeText(nullptr, "abcdefg", standIn(true, partial, 3));
    EXPECT_EQ(partial.consoleWrites, (std::vector<std::wstring>{L"abc", L"def", L"g"}));
    Recorded partialFile;
    vc::platform::writeText(nullptr, "abcdefg", standIn(false, partialFile, 3));
    EXPECT_EQ(partialFile.fileWrites, (std::vector<std::string>{"abc", "def", "g"}));
}

TEST(ConsoleOutput, PipeReceivesTheBytesUnchanged) {
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 1 << 16));
    vc::platform::writeText(writeEnd, kLine);
    CloseHandle(writeEnd);
    std::string got(256, '\0');
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(readEnd, got.data(), DWORD(got.size()), &n, nullptr));
    CloseHandle(readEnd);
    got.resize(n);
    EXPECT_EQ(got, kLine);
}

} // namespace
