// The code reader's handling of received bytes: reads given as lists of byte chunks.
#include "log_capture.hpp"
#include "code_reader.hpp"
#include "json.hpp"
#include "reporter.hpp"
#include "serial_port.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vc {
namespace {

using Strings = std::vector<std::string>;

// One table row. Each string of reads goes to the handler as a separate take() call. Posts and log
// are compared whole and in order, so a row also proves that nothing extra was posted or logged.
struct CodeCase {
    const char* name;
    Strings reads;
    Strings posts;
    Strings log;
    // Text still waiting for its line end after the last read. The single read "XP1\rXP" posts XP1
    // and leaves "XP" here.
    std::string pending;
};

// Has to stay above the table, whose rows build strings from it: objects of one source file are
// initialised in the order they are defined.
const std::string kUrl = "https://ocko.uzis.cz/";

// Literals are split after a hex escape when the next character is itself a hex digit: in "\xB3"
// "cko" the escape would otherwise swallow the c. The control character row gives its length, 12,
// because the \0 in it would otherwise end the text early. CR LF is one line end within a read;
// split over two reads, the LF ends an empty code, which is refused with a warning.
const CodeCase kCodeReaderCases[] = {
    CodeCase{"XpWithCrInOneRead", {"XP123\r"}, {"XP123"}, {}, ""},
    CodeCase{"XpWithCrLfInOneRead", {"XP123\r\n"}, {"XP123"}, {}, ""},
    CodeCase{"LfInTheNextReadIsAnEmptyInvalidCode",
             {"XP123\r", "\n"}, {"XP123"}, {"W: Invalid code scanned: "}, ""},
    CodeCase{"CodeSplitOverTwoReads", {"XP1", "23\r"}, {"XP123"}, {}, ""},
    // Every line end ends a code: each is trimmed, classified and posted or refused on its
    // own, in the order scanned (codes read together after a slow post stay apart).
    CodeCase{"TwoCodesInOneReadAreTwoCodes", {"XPA\rXPB\r"}, {"XPA", "XPB"}, {}, ""},
    CodeCase{"InvalidCodeBeforeAValidOneInOneRead",
             {"BAD\rXPB\r"}, {"XPB"}, {"W: Invalid code scanned: BAD"}, ""},
    CodeCase{"InvalidCodeAfterAValidOneInOneRead",
             {"XPA\rBAD\r"}, {"XPA"}, {"W: Invalid code scanned: BAD"}, ""},
    CodeCase{"ThreeCodesReadTogetherAfterASlowPost",
             {"XPC1\rXPC2\rXPC3\r"}, {"XPC1", "XPC2", "XPC3"}, {}, ""},
    CodeCase{"CrLfInsideAReadIsOneLineEnd", {"XP1\r\nXP2\r\n"}, {"XP1", "XP2"}, {}, ""},
    CodeCase{"MixedLineEndsInOneRead", {"XP1\tXP2\nXP3\r"}, {"XP1", "XP2", "XP3"}, {}, ""},
    CodeCase{"LfCrIsTwoLineEnds", {"XP1\n\r"}, {"XP1"}, {"W: Invalid code scanned: "}, ""},
    CodeCase{"ReadEndingInsideASecondCodeKeepsItsStart", {"XP1\rXP"}, {"XP1"}, {}, "XP"},
    CodeCase{"SecondCodeCompletedByLaterReads", {"XP1\rXP", "2", "\n"}, {"XP1", "XP2"}, {}, ""},
    CodeCase{"TabEndsACode", {"XP123\t"}, {"XP123"}, {}, ""},
    CodeCase{"LfEndsACode", {"XP123\n"}, {"XP123"}, {}, ""},
    CodeCase{"CodesSplitAcrossReads", {"XP1\r", "XP2\rX", "P3\t"}, {"XP1", "XP2", "XP3"}, {}, ""},
    CodeCase{"LineEndsInsideACodeCannotForgeALogLine",
             {"BAD\nE: 06:00:00 Stopping service\r"}, {},
             {"W: Invalid code scanned: BAD", "W: Invalid code scanned: E: 06:00:00 Stopping service"}, ""},
    CodeCase{"ControlCharactersOfAScanAreShownNotWritten",
             {std::string("BAD\x1B[2J\b\a\0Z\r", 12)}, {},
             {"W: Invalid code scanned: BAD\\x1B[2J\\x08\\x07\\x00Z"}, ""},
    CodeCase{"LowerCaseXpIsInvalid", {"xp123\r"}, {}, {"W: Invalid code scanned: xp123"}, ""},
    CodeCase{"XpAloneIsInvalid", {"XP\r"}, {}, {"W: Invalid code scanned: XP"}, ""},
    CodeCase{"XpAfterTrimmingIsInvalid", {" XP \r"}, {}, {"W: Invalid code scanned: XP"}, ""},
    CodeCase{"LeadingWhiteSpaceIsTrimmedBeforeClassifying", {" \v\fXP5\r"}, {"XP5"}, {}, ""},
    CodeCase{"UrlPrefixInCapitalsIsPostedUnchanged",
             {"HTTPS://OCKO.UZIS.CZ/Abc?x=1\r\n"}, {"HTTPS://OCKO.UZIS.CZ/Abc?x=1"}, {}, ""},
    CodeCase{"UrlPrefixInMixedCase", {"hTtPs://Ocko.Uzis.Cz/z\r"}, {"hTtPs://Ocko.Uzis.Cz/z"}, {}, ""},
    CodeCase{"UrlPrefixWithOneCharacterAfterIt", {kUrl + "x\r"}, {kUrl + "x"}, {}, ""},
    CodeCase{"UrlPrefixAloneIsInvalid", {kUrl + "\r"}, {}, {"W: Invalid code scanned: " + kUrl}, ""},
    CodeCase{"UrlPrefixLaterInTheTextIsInvalid",
             {"see " + kUrl + "abc\r"}, {}, {"W: Invalid code scanned: see " + kUrl + "abc"}, ""},
    CodeCase{"NonAsciiInsideThePrefixIsInvalid",
             {"https://\xC3\xB3" "cko.uzis.cz/ab\r"}, {},
             {"W: Invalid code scanned: https://\xC3\xB3" "cko.uzis.cz/ab"}, ""},
    CodeCase{"UnicodeWhiteSpaceIsTrimmedAtBothEnds",
             {"\xC2\xA0\xE3\x80\x80" "XP7\xE2\x80\xA8\xC2\x85\xE2\x80\x8A\xE1\x9A\x80\r"}, {"XP7"}, {}, ""},
    CodeCase{"EveryUnicodeWhiteSpaceCharacterIsTrimmed",
             {"\xE2\x80\x80\xE2\x80\x85\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F" "XP8\xE2\x80\x89\r"},
             {"XP8"}, {}, ""},
    CodeCase{"ZeroWidthSpaceIsNotWhiteSpace",
             {"\xE2\x80\x8B" "XP1\r"}, {}, {"W: Invalid code scanned: \xE2\x80\x8B" "XP1"}, ""},
    CodeCase{"WhiteSpaceInsideTheCodeStays", {"XP 1\xC2\xA0" "2\r"}, {"XP 1\xC2\xA0" "2"}, {}, ""},
    CodeCase{"IncompleteUtf8AtTheEndIsNotTrimmed", {"XP1\xC2\r"}, {"XP1\xC2"}, {}, ""},
    CodeCase{"ZeroByteReadWithNothingAccumulatedDoesNothing", {"", ""}, {}, {}, ""},
    CodeCase{"ZeroByteReadKeepsWhatIsAccumulated", {"XP1", "", "\r"}, {"XP1"}, {}, ""},
    CodeCase{"TextWithoutLineEndWaits", {"XP1", "23"}, {}, {}, "XP123"},
};

TEST(CodeReader, PostsAndWarningsOfEveryCase) {
    for (const CodeCase& c : kCodeReaderCases) {
        SCOPED_TRACE(c.name);
        // Log, posts and handler are created anew for each row, so neither pending text nor log
        // lines carry over into the next comparison.
        vctest::CaptureLog log;
        Strings posts;
        // The callback holds a reference to posts, so posts is declared first and outlives the
        // handler.
        CodeReaderHandler handler([&](const std::string& code) { posts.push_back(code); });
        handler.startConnection();
        // The borders between reads matter and must not be joined: "XP123\r" followed by "\n"
        // gives a warning, while "XP123\r\n" in one read gives none.
        for (const std::string& read : c.reads) handler.take(read);
        EXPECT_EQ(posts, c.posts);
        EXPECT_EQ(log.lines(), c.log);
        EXPECT_EQ(handler.pending(), c.pending);
    }
}


// Text left over from a lost connection must not join the first code of the next one. Without the
// reset in startConnection() the two halves would be posted as XP123; with it, "23" stands alone
// and is refused.
TEST(CodeReader, NewConnectionStartsEmpty) {
    vctest::CaptureLog log;
    Strings posts;
    CodeReaderHandler handler([&](const std::string& code) { posts.push_back(code); });
    handler.startConnection();
    handler.take("XP1");
    handler.startConnection();
    handler.take("23\r");
    EXPECT_EQ(posts, Strings{});
    EXPECT_EQ(log.lines(), Strings{"W: Invalid code scanned: 23"});
}

// Text that never ends must not grow without bound. Reaching the limit exactly is allowed; the
// next bytes make the handler drop all that is pending and log one warning.
TEST(CodeReader, TextWithoutLineEndIsBoundedAndReadingGoesOn) {
    vctest::CaptureLog log;
    Strings posts;
    CodeReaderHandler handler([&](const std::string& code) { posts.push_back(code); });
    handler.startConnection();
    const std::string chunk(kSerialReadBufferSize, 'a');
    // The size check below holds because whole chunks add up to exactly the limit. A read buffer
    // size that does not divide the limit would overshoot it here.
    for (std::size_t n = 0; n < kCodeReaderMaxLineBytes; n += chunk.size()) handler.take(chunk);
    EXPECT_EQ(handler.pending().size(), kCodeReaderMaxLineBytes); // at the limit: kept
    EXPECT_TRUE(log.lines().empty());

    // Two bytes past the limit: 65536 + 2 = 65538, the figure the warning must name. The new bytes
    // are dropped along with the old ones.
    handler.take("bb");
    EXPECT_EQ(handler.pending(), "");
    ASSERT_EQ(log.lines().size(), 1u);
    const std::string warning = log.lines()[0];
    // rfind with position 0 can match at the start of the text and nowhere else, so this is a
    // prefix test.
    EXPECT_EQ(warning.rfind("W: ", 0), 0u) << warning;
    EXPECT_NE(warning.find("65538 bytes"), std::string::npos) << warning;
    EXPECT_NE(warning.find("without a line end"), std::string::npos) << warning;

    // Discarding leaves no state behind: the next code is posted as usual and adds no second
    // warning.
    handler.take("XP9\r");
    EXPECT_EQ(posts, Strings{"XP9"});
    EXPECT_EQ(log.lines().size(), 1u);
}

// One bound for a code line, whether its line end comes in the read that crosses it or not:
// a line of the limit's length is taken, one byte more is discarded with a warning, and the
// codes after it are read as usual.
TEST(CodeReader, CodeLineLongerThanTheLimitIsDiscardedWhenItsEndArrives) {
    vctest::CaptureLog log;
    Strings posts;
    CodeReaderHandler handler([&](const std::string& code) { posts.push_back(code); });
    handler.startConnection();
    // 2 + 65535 = 65537 bytes, one more than the limit.
    const std::string code = "XP" + std::string(kCodeReaderMaxLineBytes - 1, '1'); // one over
    // Stops 500 bytes short, at 65036, so that the read that crosses the limit also brings the
    // line end. The min in the loop cuts the last piece to fit.
    const std::size_t beforeLimit = kCodeReaderMaxLineBytes - 500;
    for (std::size_t at = 0; at < beforeLimit; at += kSerialReadBufferSize)
        handler.take(code.substr(at, std::min(kSerialReadBufferSize, beforeLimit - at)));
    ASSERT_EQ(handler.pending().size(), beforeLimit);
    // This read holds the remaining 501 bytes, the line end and a complete second code. Dropping
    // the long code must not drop XP2, which arrived with it.
    handler.take(code.substr(beforeLimit) + "\rXP2\r"); // crosses the limit and ends the code
    EXPECT_EQ(posts, Strings{"XP2"});
    ASSERT_EQ(log.lines().size(), 1u);
    // The size counts the code without its line end. The wording differs from the warning for text
    // that has no line end at all.
    EXPECT_EQ(log.lines()[0], "W: Code reader input discarded: a code of 65537 bytes, more than "
                              "the limit of 65536 bytes; check what the scanner reads");
    EXPECT_EQ(handler.pending(), "");
}

// The largest body a code can make: the longest line taken, every character one that JSON
// writes as six bytes. docs/openapi.yaml gives this size to server implementers as the body
// they must accept (it.openapi holds the document to the same figures).
TEST(CodeReader, LongestCodeTakenGivesTheLargestBody) {
    vctest::CaptureLog log;
    Strings posts;
    CodeReaderHandler handler([&](const std::string& code) { posts.push_back(code); });
    handler.startConnection();
    // 2 + 65534 = 65536 bytes of code; the CR after it does not count towards the limit.
    const std::string line = "XP" + std::string(kCodeReaderMaxLineBytes - 2, '<') + "\r";
    for (std::size_t at = 0; at < line.size(); at += kSerialReadBufferSize)
        handler.take(line.substr(at, kSerialReadBufferSize));
    // front() is evaluated only if the expectation fails, when there is at least one line to show.
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].size(), 65536u);
    // 65534 characters of six bytes make 393204, X and P add 2, and the JSON around the code adds
    // 11: 393217.
    EXPECT_EQ(json::encode(CodeBody{posts[0]}).size(), 393217u);
}

// Both strings are raw bytes and need not be valid UTF-8.
struct TrimCase {
    std::string in, out;
};

// Trimming has to work on whole UTF-8 characters, not on bytes: C2 A0 is removed, but a lone A0, a
// cut-off C2 or an overlong form stays as it is. White space between other characters stays too.
TEST(CodeReader, TrimWhiteSpace) {
    const TrimCase cases[] = {
        {"", ""},
        {" \t\n\v\f\r", ""},
        {"\xC2\xA0", ""},
        {"\xC2", "\xC2"},
        {"\xE2\x80", "\xE2\x80"},
        {"a\xC2\xA0" "b", "a\xC2\xA0" "b"},
        {"\xC2\xA0" "a", "a"},
        {"a\xC2\xA0", "a"},
        {"\xE3\x80\x80" "a\xE3\x80\x80", "a"},
        {"\xC2\x84" "a", "\xC2\x84" "a"},             // U+0084 is not white space
        {"a\xE2\x80\x8B", "a\xE2\x80\x8B"},           // U+200B neither
        {"\xC0\xA0" "a", "\xC0\xA0" "a"},             // overlong form of space
        {"\xE0\x82\x85" "a", "\xE0\x82\x85" "a"},     // overlong form of U+0085
        {"\x85" "a\xA0", "\x85" "a\xA0"},             // lone continuation bytes
    };
    // PrintToString shows bytes that cannot be printed as escapes, so a failing row can be told
    // from its neighbours.
    for (const TrimCase& c : cases) EXPECT_EQ(trimWhiteSpace(c.in), c.out) << testing::PrintToString(c.in);
}

} // namespace
} // namespace vc
