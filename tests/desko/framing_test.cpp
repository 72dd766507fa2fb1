// Framing of input reports into document lines: the state table and its edge cases.
#include "framing.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace desko {
namespace {

// A report buffer followed by two bytes that belong to whatever lies after it in memory; the
// framing is handed only the first kReportSize bytes and must never look at the other two.
using Report = std::array<std::uint8_t, kReportSize + 2>;
using Lines = std::vector<std::string>;

const std::string START = "\x1c\x02";    // FS STX
const std::string CR = "\r";
const std::string END = "\r\x03\x1d";    // CR ETX GS
const std::string FS = "\x1c", STX = "\x02", ETX = "\x03", GS = "\x1d";

// A report with payload length `length` and `bytes` from position 2 on; bytes past the
// payload stand for what the buffer still holds there, bytes past position 31 for memory
// after the buffer.
Report raw(unsigned length, const std::string& bytes) {
    Report r{};
    r[1] = std::uint8_t(length);
    for (std::size_t i = 0; i < bytes.size() && i + 2 < r.size(); ++i) r[i + 2] = std::uint8_t(bytes[i]);
    return r;
}

// A report whose payload is exactly `bytes`.
Report payload(const std::string& bytes) { return raw(unsigned(bytes.size()), bytes); }

FrameResult frame(const Report& r, LineList& list) {
    return frameReport(std::span<const std::uint8_t, kReportSize>(r.data(), kReportSize), list);
}

struct Case {
    const char* name;
    std::vector<Report> reports;
    std::vector<Lines> documents; // in the order completed
    std::size_t skipped;           // over all reports
    Lines open;                    // lines still collected after the last report
};

const Case kCases[] = {
    {"one_report_document", {payload(START + "AB" + CR + "CD" + CR + "EF" + END)}, {{"AB", "CD", "EF"}}, 0, {}},
    {"document_over_three_reports",
     {payload(START + "LINE1"), payload(CR + "LINE2" + CR), payload("LINE3" + END)},
     {{"LINE1", "LINE2", "LINE3"}}, 0, {}},
    {"bytes_after_end_ignored_even_a_start",
     {payload(START + "A" + END + START + "B"), payload("C" + END)}, {{"A"}, {}}, 1, {}},
    {"bytes_outside_document_skipped", {payload("XY" + START + "A" + END)}, {{"A"}}, 2, {}},
    {"start_split_over_reports", {payload(START + "A" + FS), payload(STX + "B" + END)},
     {{"A\x1c\x02" "B"}}, 0, {}},
    {"start_split_from_idle_is_skipped", {payload("Q" + FS), payload(STX + "B" + END)}, {{}}, 4, {}},
    {"end_split_over_reports", {payload(START + "A" + CR), payload(ETX + GS + "Z" + END)},
     {{"A", "\x03\x1dZ"}}, 0, {}},
    {"end_split_after_etx", {payload(START + "A" + CR + ETX), payload(GS + END)},
     {{"A", "\x03\x1d"}}, 0, {}},
    {"cr_etx_without_gs", {payload(START + "A" + CR + ETX + "X" + END)}, {{"A", "\x03X"}}, 0, {}},
    {"fs_without_stx_is_ordinary", {payload(START + "A" + FS + "B" + END)}, {{"A\x1c" "B"}}, 0, {}},
    {"cr_before_start_opens_silently", {payload(CR + "AB" + CR + "CD" + END)}, {{"AB", "CD"}}, 0, {}},
    {"end_without_document_gives_empty_list", {payload(END)}, {{}}, 0, {}},
    {"two_starts_drop_the_first", {payload(START + "A" + CR + "B" + START + "C" + END)}, {{"C"}}, 0, {}},
    {"length_zero_ignored", {raw(0, START + "A" + END)}, {}, 0, {}},
    {"length_zero_keeps_open_document", {payload(START + "A"), raw(0, "XYZ" + END), payload("B" + END)},
     {{"AB"}}, 0, {}},
    {"document_stays_open", {payload(START + "A" + CR + "B")}, {}, 0, {"A", "B"}},
    {"empty_document", {payload(START + END)}, {{""}}, 0, {}},

    // Bytes past the payload are looked at for the second and third byte of a sequence.
    {"start_completed_past_payload", {raw(1, START), payload("A" + END)}, {{"A"}}, 0, {}},
    {"end_completed_past_payload", {payload(START + "A"), raw(1, END)}, {{"A"}}, 0, {}},
    {"payload_byte_past_length_not_framed", {payload(START + "A"), raw(1, "B" + END)}, {}, 0, {"AB"}},

    // L above 30 counts as 30: the whole buffer after byte 1, nothing beyond it.
    {"length_31_taken_as_30", {raw(31, START + std::string(28, 'A') + "ZZ"), payload(END)},
     {{std::string(28, 'A')}}, 0, {}},
    {"length_255_taken_as_30", {raw(255, START + std::string(28, 'B') + "ZZ"), payload(END)},
     {{std::string(28, 'B')}}, 0, {}},
    {"length_30_full_payload", {raw(30, START + std::string(28, 'C')), payload(END)},
     {{std::string(28, 'C')}}, 0, {}},

    // A sequence that would need bytes beyond the buffer: its first byte is taken on its own.
    {"fs_at_last_position_is_ordinary", {raw(30, START + std::string(27, 'A') + FS + STX), payload(STX + END)},
     {{std::string(27, 'A') + "\x1c\x02"}}, 0, {}},
    {"cr_at_second_last_position_breaks_line", {raw(30, START + std::string(26, 'A') + CR + ETX + GS), payload(GS + END)},
     {{std::string(26, 'A'), "\x03\x1d"}}, 0, {}},
    {"cr_at_last_position_breaks_line", {raw(30, START + std::string(27, 'A') + CR + ETX + GS), payload("B" + END)},
     {{std::string(27, 'A'), "B"}}, 0, {}},
    {"fs_at_last_position_while_idle_is_skipped", {raw(30, std::string(29, 'x') + FS + STX)}, {}, 30, {}},
    {"end_fits_exactly_at_buffer_end", {raw(30, START + std::string(25, 'A') + END)},
     {{std::string(25, 'A')}}, 0, {}},
};

TEST(Framing, FollowsTheStateTableInEveryCase) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        LineList list;
        std::vector<Lines> documents;
        std::size_t skipped = 0;
        for (const Report& r : c.reports) {
            FrameResult result = frame(r, list);
            skipped += result.skipped;
            EXPECT_EQ(result.dropped, 0u);
            if (result.document) documents.push_back(*result.document);
        }
        EXPECT_EQ(documents, c.documents);
        EXPECT_EQ(skipped, c.skipped);
        EXPECT_EQ(list.lines, c.open);
    }
}

// A document that never ends cannot grow without bound: past the limit it is dropped, the
// bytes that follow count as outside a document, and the next start works as usual.
TEST(FramingLimit, OverlongDocumentIsDroppedAndTheNextOneArrives) {
    LineList list;
    std::size_t dropped = 0, skipped = 0;
    frame(payload(START), list);
    const Report filler = payload(std::string(30, 'A'));
    for (std::size_t sent = 0; sent < kMaxDocumentSize + 60; sent += 30) {
        FrameResult r = frame(filler, list);
        dropped += r.dropped;
        skipped += r.skipped;
        EXPECT_FALSE(r.document);
        EXPECT_LE(list.size, kMaxDocumentSize);
    }
    EXPECT_EQ(dropped, 1u);
    EXPECT_GT(skipped, 0u);
    EXPECT_TRUE(list.lines.empty());

    FrameResult r = frame(payload(START + "OK" + END), list);
    ASSERT_TRUE(r.document);
    EXPECT_EQ(*r.document, Lines{"OK"});
}

TEST(FramingLimit, LineBreaksCountTowardsTheLimit) {
    LineList list;
    std::size_t dropped = 0;
    const Report breaks = payload(std::string(30, '\r'));
    for (std::size_t sent = 0; sent < 2 * kMaxDocumentSize; sent += 30) {
        dropped += frame(breaks, list).dropped;
        EXPECT_LE(list.lines.size(), kMaxDocumentSize);
    }
    EXPECT_GE(dropped, 1u);
}

TEST(FramingLimit, DocumentAtTheLimitIsDelivered) {
    // Three lines whose size (bytes plus one per line) is exactly the limit.
    LineList list;
    const std::size_t bytes = kMaxDocumentSize - 3;
    std::string text = START;
    text += std::string(bytes - 2, 'M') + CR + "N" + CR + "O";
    std::size_t dropped = 0;
    for (std::size_t at = 0; at < text.size(); at += 30) {
        FrameResult r = frame(payload(text.substr(at, 30)), list);
        dropped += r.dropped;
    }
    FrameResult r = frame(payload(END), list);
    EXPECT_EQ(dropped, 0u);
    ASSERT_TRUE(r.document);
    EXPECT_EQ(r.document->size(), 3u);
    EXPECT_EQ((*r.document)[0].size(), bytes - 2);
}

} // namespace
} // namespace desko
