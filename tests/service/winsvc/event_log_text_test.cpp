/*
 * Checks the two steps that fit a message to the Windows event log. eventLogText works on UTF-8
 * and replaces each NUL with U+FFFD, leaving other characters alone; cutForEventLog works on
 * UTF-16 and shortens text over a unit limit, ending it with a marker that counts the characters
 * removed. The first test also runs the log formatter in front, which turns control characters
 * into visible text before eventLogText sees them.
 */
#include "event_log_text.hpp"
#include "log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace vc;

// What the event log receives for a scan full of control characters: the facade has shown each
// one as \xNN, so the entry is one visible line with nothing for the replacement to do.
TEST(EventLogText, ScanWithControlCharactersIsOneVisibleEntry) {
    // The NUL is appended as a single char because a literal converted to std::string would end at
    // it.
    const std::string scan = std::string("A\nB\r\x1B[31m\b\a") + '\0' + "C";
    const std::string message = logfmt::format("Invalid code scanned: %s", {logfmt::value(scan)});
    EXPECT_EQ(eventLogText(message),
              "Invalid code scanned: A\\x0AB\\x0D\\x1B[31m\\x08\\x07\\x00C");
}

TEST(EventLogText, NulCharactersBecomeReplacementCharacters) {
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::string message;
        std::string text;
    };
    const Case cases[] = {
        {"plain text unchanged", "Serial port opened.", "Serial port opened."},
        {"empty message", "", ""},
        {"NUL inside", "Invalid code scanned: A\0B"s, "Invalid code scanned: A\xEF\xBF\xBD" "B"},
        {"NUL at both ends", "\0x\0"s, "\xEF\xBF\xBDx\xEF\xBF\xBD"},
        {"NULs in a row", "\0\0"s, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"other control characters unchanged", "a\tb\nc", "a\tb\nc"},
        {"UTF-8 unchanged", "Čtečka", "Čtečka"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eventLogText(c.message), c.text) << c.what;
        EXPECT_EQ(eventLogText(c.message).find('\0'), std::string::npos) << c.what;
    }
}

namespace {

std::u16string units(std::size_t n, char16_t c) { return std::u16string(n, c); }
// Widens byte by byte, which is correct for ASCII only.
std::u16string ascii16(std::string_view s) { return std::u16string(s.begin(), s.end()); }
const std::u16string kGrin = u"\U0001F600"; // one character, a surrogate pair

} // namespace

// The event log's limit is 31,839 UTF-16 units per insertion string. N in the marker counts
// characters (a surrogate pair once).
TEST(EventLogText, LongMessagesAreCutWithAVisibleMarker) {
    struct Case {
        const char* name;
        std::u16string text;
        std::size_t maxUnits;
        std::u16string expected;
    };
    // The marker has to fit inside the limit, and its length depends on the count in it. With a
    // two-digit count it takes 23 units, so 31840 units keep 31839 - 23 = 31816 and lose 24. In
    // the pair case a three-digit count takes 24 units and leaves room for 31815, which would
    // split the pair; the cut moves back to 31814, and the pair plus 200 letters make 201.
    const Case cases[] = {
        {"fits exactly", units(31839, u'a'), vc::kEventLogMaxUnits, units(31839, u'a')},
        {"one unit over", units(31840, u'a'), vc::kEventLogMaxUnits,
         units(31816, u'a') + ascii16("... (24 characters cut)")},
        {"pair at the cut stays whole", units(31814, u'a') + kGrin + units(200, u'b'),
         vc::kEventLogMaxUnits, units(31814, u'a') + ascii16("... (201 characters cut)")},
        {"pairs count once", units(31839, u'a') + [] {
             std::u16string s;
             for (int i = 0; i < 10; ++i) s += kGrin;
             return s;
         }(), vc::kEventLogMaxUnits, units(31816, u'a') + ascii16("... (33 characters cut)")},
        {"marker grows with N", ascii16("01234567890123456789012345678901234567890123456789"), 30,
         ascii16("0123456... (43 characters cut)")},
        {"empty", u"", vc::kEventLogMaxUnits, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string got = vc::cutForEventLog(c.text, c.maxUnits);
        EXPECT_LE(got.size(), c.maxUnits);
        // Compared inside EXPECT_TRUE so that a failure prints only the length and the last 30
        // units, where the marker is, instead of tens of thousands of characters.
        EXPECT_TRUE(got == c.expected) << "got " << got.size() << " units ending in \""
                                        << std::string(got.end() - std::min<std::size_t>(got.size(), 30), got.end())
                                        << "\"";
    }
}
