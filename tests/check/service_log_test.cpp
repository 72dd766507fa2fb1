// service.log: the journal's lines of the service read into counts and the latest error, its
// text escaped and bounded; a journal that cannot be read says why.
#include "checks.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vc::check;

// Feeds journal text and single entries to the log summary and checks the counts, the latest error
// and the row made from them. Text goes through summarizeJournal, which either gives a summary or
// fills in the reason why there is none; serviceLogRow then turns the summary into status, wording
// and members. Other tests add entries directly, to reach the escaping and the length limit
// without journal lines around them.
TEST(ServiceLog, JournalLinesCounted) {
    const std::string journal =
        "-- Journal begins at Mon 2026-12-14 07:00:00 UTC. --\n"
        "2026-12-18T07:00:00+0000 desk valdorin-client[812]: I: 07:00:00 Starting valdorin-client 1.0.1.\n"
        "2026-12-18T07:00:05+0000 desk valdorin-client[812]: W: 07:00:05 Invalid code scanned: X\n"
        "2026-12-18T07:10:00+0000 desk valdorin-client[812]: E: 07:10:00 API call error: first\n"
        "-- Boot 0123 --\n"
        "2026-12-18T07:20:00+0000 desk valdorin-client[901]: E: 07:20:00 API call error: with a: colon\n"
        "2026-12-18T07:21:00+0000 desk systemd[1]: valdorin-client.service: Main process exited\n";
    std::string why;
    std::optional<ServiceLogSummary> summary = summarizeJournal(journal, why);
    ASSERT_TRUE(summary) << why;
    // The two lines that begin with dashes are journal remarks and do not count. The line from
    // systemd does, although it carries no level letter: four lines of the service and this one
    // make five.
    EXPECT_EQ(summary->entries, 5u);
    EXPECT_EQ(summary->errors, 2u);
    EXPECT_EQ(summary->warnings, 1u);
    ASSERT_TRUE(summary->latestError);
    // The level letter and the clock time in front are taken off, but later colons belong to the
    // message and stay.
    EXPECT_EQ(summary->latestError->text, "API call error: with a: colon");
    // This is the journal's own time stamp with date and zone, not the bare clock time inside the
    // message.
    EXPECT_EQ(summary->latestError->time, "2026-12-18T07:20:00+0000");
    EXPECT_FALSE(summary->limited);

    const Row row = serviceLogRow(*summary);
    EXPECT_EQ(row.status, Status::Warning);
    EXPECT_NE(row.found.find("2 errors, 1 warning among 5 entries"), std::string::npos) << row.found;
    EXPECT_NE(row.found.find("API call error: with a: colon"), std::string::npos);
    EXPECT_NE(row.found.find("no line for a message sent without error"), std::string::npos);
    EXPECT_FALSE(row.fix.empty());
    ASSERT_EQ(row.members.size(), 5u);
    // Members hold JSON text: the count stands bare as a number, while the error at index 3 is
    // quoted.
    EXPECT_EQ(row.members[0], (std::pair<std::string, std::string>{"errors", "2"}));
    EXPECT_EQ(row.members[3], (std::pair<std::string, std::string>{"latestError", "\"API call error: with a: colon\""}));
}

TEST(ServiceLog, UnreadableJournalSaysWhy) {
    struct Case {
        // The first output also contains the remark about no entries, yet it counts as unreadable
        // because no journal files were found. The same remark alone, below, means a journal that
        // was read and held nothing.
        const char* output;
        const char* why;
    } cases[] = {
        {"No journal files were found.\n-- No entries --\n", "No journal files were found."},
        {"Hint: You are currently not seeing messages from other users and the system.\n", "may not read"},
        {"No journal files were opened due to insufficient permissions.\n", "insufficient permissions"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(summarizeJournal(c.output, why)) << c.output;
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    std::string why;
    std::optional<ServiceLogSummary> empty = summarizeJournal("-- No entries --\n", why);
    ASSERT_TRUE(empty);
    const Row row = serviceLogRow(*empty);
    EXPECT_EQ(row.status, Status::Ok);
    EXPECT_NE(row.found.find("0 errors, 0 warnings among 0 entries"), std::string::npos) << row.found;
    // Without any error the member is still there and holds null.
    EXPECT_EQ(row.members[3].second, "null");
    // A note, when set, follows the counts in parentheses.
    empty->note = "no event of this period from any source";
    EXPECT_NE(serviceLogRow(*empty).found.find("0 entries (no event of this period from any source)"), std::string::npos);
}

TEST(ServiceLog, LatestErrorEscapedAndBounded) {
    ServiceLogSummary summary;
    addServiceLogEntry({ServiceLogEntry::Level::Error, "t", "x\x1b]0;title\x07"}, summary);
    // Control characters are written out as \x and two digits, so a logged escape sequence cannot
    // retitle or recolour the terminal that shows the row.
    EXPECT_EQ(summary.latestError->text, "x\\x1B]0;title\\x07");
    addServiceLogEntry({ServiceLogEntry::Level::Error, "t", std::string(1000, 'e') + "\u20ac"}, summary);
    // The limit applies to the text itself; the three dots that mark the cut come on top.
    EXPECT_LE(summary.latestError->text.size(), kServiceLogTextBytes + 3);
    EXPECT_TRUE(summary.latestError->text.ends_with("e..."));
    // Cut at a code point's start, never inside one.
    addServiceLogEntry({ServiceLogEntry::Level::Error, "t", std::string(kServiceLogTextBytes - 1, 'e') + "\u20ac"},
                       summary);
    EXPECT_EQ(summary.latestError->text, std::string(kServiceLogTextBytes - 1, 'e') + "...");
    addServiceLogEntry({ServiceLogEntry::Level::Info, "t", "later, not an error"}, summary);
    // Three errors and one info entry: the last one raises the entries to 4 but not the errors.
    EXPECT_EQ(summary.errors, 3u);
    EXPECT_EQ(summary.entries, 4u);
}

} // namespace
