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

struct CodeCase {
    const char* name;
    Strings reads;
    Strings posts;
    Strings log;
    std::string pending;
};



const std::string kUrl = "https://ocko.uzis.cz/";

const CodeCase kCodeReaderCases[] = {
    CodeCase{"XpWithCrInOneRead", {"XP123\r"}, {"XP123"}, {}, ""},
    CodeCase{"XpWithCrLfInOneRead", {"XP123\r\n"}, {"XP123"}, {}, ""},
    CodeCase{"LfInTheNextReadIsAnEmptyInvalidCode",
             {"XP123\r", "\n"}, {"XP123"}, {"W: Invalid code scanned: "}, ""},
    CodeCase{"CodeSplitOverTwoReads", {"XP1", "23\r"}, {"XP123"}, {}, ""},
    CodeCase{"TwoCodesInOneReadAreOneCode", {"XP1\rXP2\r"}, {"XP1\rXP2"}, {}, ""},
    CodeCase{"ReadEndingInsideASecondCodeTakesNothing", {"XP1\rXP"}, {}, {}, "XP1\rXP"},
    CodeCase{"EverythingAccumulatedIsOneCode", {"XP1\rXP", "2", "\n"}, {"XP1\rXP2"}, {}, ""},
    CodeCase{"TabEndsACode", {"XP123\t"}, {"XP123"}, {}, ""},
    CodeCase{"LfEndsACode", {"XP123\n"}, {"XP123"}, {}, ""},
    CodeCase{"OnlyTheLastByteIsLookedAt", {"XP1\r", "XP2\rX", "P3\t"}, {"XP1", "XP2\rXP3"}, {}, ""},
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
        vctest::CaptureLog log;
        Strings posts;
        CodeReaderHandler handler([&](const std::string& code) { posts.push_back(code); });
        handler.startConnection();
        for (const std::string& read : c.reads) handler.take(read);
        EXPECT_EQ(posts, c.posts);
        EXPECT_EQ(log.lines(), c.log);
        EXPECT_EQ(handler.pending(), c.pending);
    }
}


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

TEST(CodeReader, TextWithoutLineEndIsBoundedAndReadingGoesOn) {
    vctest::CaptureLog log;
    Strings posts;
    CodeReaderHandler handler([&](const std::string& code) { posts.push_back(code); });
    handler.startConnection();
    const std::string chunk(kSerialReadBufferSize, 'a');
    for (std::size_t n = 0; n < kCodeReaderMaxPendingBytes; n += chunk.size()) handler.take(chunk);
    EXPECT_EQ(handler.pending().size(), kCodeReaderMaxPendingBytes); // at the limit: kept
    EXPECT_TRUE(log.lines().empty());

    handler.take("bb");
    EXPECT_EQ(handler.pending(), "");
    ASSERT_EQ(log.lines().size(), 1u);
    const std::string warning = log.lines()[0];
    EXPECT_EQ(warning.rfind("W: ", 0), 0u) << warning;
    EXPECT_NE(warning.find("65538 bytes"), std::string::npos) << warning;
    EXPECT_NE(warning.find("without a line end"), std::string::npos) << warning;

    handler.take("XP9\r");
    EXPECT_EQ(posts, Strings{"XP9"});
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(CodeReader, CodeEndingInTheReadThatCrossesTheLimitIsStillTaken) {
    vctest::CaptureLog log;
    Strings posts;
    CodeReaderHandler handler([&](const std::string& code) { posts.push_back(code); });
    handler.startConnection();
    const std::string code = "XP" + std::string(kCodeReaderMaxPendingBytes + 1000, '1');
    const std::size_t beforeLimit = kCodeReaderMaxPendingBytes - 500;
    for (std::size_t at = 0; at < beforeLimit; at += kSerialReadBufferSize)
        handler.take(code.substr(at, std::min(kSerialReadBufferSize, beforeLimit - at)));
    ASSERT_EQ(handler.pending().size(), beforeLimit);
    handler.take(code.substr(beforeLimit) + "\r"); // crosses the limit and ends the code
    EXPECT_TRUE(log.lines().empty());
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0], code);
}

// The largest body a code can make: the longest line taken (the limit held without a line
// end, then one full read ending in one), every character one that JSON writes as six bytes.
// docs/openapi.yaml gives this size to server implementers as the body they must accept.
TEST(CodeReader, LongestCodeTakenGivesTheLargestBody) {
    vctest::CaptureLog log;
    Strings posts;
    CodeReaderHandler handler([&](const std::string& code) { posts.push_back(code); });
    handler.startConnection();
    const std::string held = "XP" + std::string(kCodeReaderMaxPendingBytes - 2, '<');
    for (std::size_t at = 0; at < held.size(); at += kSerialReadBufferSize)
        handler.take(held.substr(at, kSerialReadBufferSize));
    ASSERT_EQ(handler.pending().size(), kCodeReaderMaxPendingBytes);
    handler.take(std::string(kSerialReadBufferSize - 1, '<') + "\r");
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].size(), 69631u);
    EXPECT_EQ(json::encode(CodeBody{posts[0]}).size(), 417787u);
}

struct TrimCase {
    std::string in, out;
};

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
    for (const TrimCase& c : cases) EXPECT_EQ(trimWhiteSpace(c.in), c.out) << testing::PrintToString(c.in);
}

} // namespace
} // namespace vc
