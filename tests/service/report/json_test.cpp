// The JSON form of the message bodies, byte for byte.
#include "example_document.hpp"
#include "json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::chrono;
using namespace std::string_literals;

// appendString adds to the end of its target and writes the surrounding quotes itself, so starting
// from an empty string yields exactly one complete JSON string.
std::string encodedString(const std::string& text) {
    std::string out;
    vc::json::appendString(out, text);
    return out;
}

struct EscapeCase {
    const char* what;
    // A std::string keeps its length, which the NUL case needs: "a\0b"s holds three bytes, while a
    // conversion from the plain literal would stop after the a.
    std::string text;
    std::string json;
};

TEST(JsonString, EscapesHtmlSafe) {
    const EscapeCase cases[] = {
        {"empty", "", R"("")"},
        {"plain ASCII and slash", "abc XYZ 0-9/", R"("abc XYZ 0-9/")"},
        {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
        {"short control escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"NUL", "a\0b"s, R"("a\u0000b")"},
        {"other controls in lower-case hex", "\x01\x0b\x0e\x1b\x1f", R"("\u0001\u000b\u000e\u001b\u001f")"},
        {"HTML characters", "a<b>&c", R"("a\u003cb\u003e\u0026c")"},
        {"MRZ filler inside a value", "TEST<CASE", R"("TEST\u003cCASE")"},
        {"line and paragraph separators", "\xE2\x80\xA8|\xE2\x80\xA9", R"("\u2028|\u2029")"},
        {"neighbour of the separators unchanged", "\xE2\x80\xA7\xE2\x80\xAA", "\"\xE2\x80\xA7\xE2\x80\xAA\""},
        {"DEL unchanged", "\x7f", "\"\x7f\""},
        {"space unchanged", " ", R"(" ")"},
        {"two-byte letter", "P\xC5\x99\xC3\xADjmen\xC3\xAD", "\"P\xC5\x99\xC3\xADjmen\xC3\xAD\""},
        {"three-byte sign", "\xE2\x82\xAC", "\"\xE2\x82\xAC\""},
        {"four-byte symbol", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        {"replacement character itself unchanged", "\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
        {"U+0080 and U+00FF from single bytes", "\xC2\x80\xC3\xBF", "\"\xC2\x80\xC3\xBF\""},
        {"lone continuation byte", "a\x80z", R"("a\ufffdz")"},
        {"byte never in UTF-8", "\xFF\xFE\xF5", R"("\ufffd\ufffd\ufffd")"},
        {"overlong two-byte NUL", "\xC0\x80", R"("\ufffd\ufffd")"},
        {"overlong three-byte", "\xE0\x80\xAF", R"("\ufffd\ufffd\ufffd")"},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", R"("\ufffd\ufffd\ufffd\ufffd")"},
        {"lead byte at the end", "ok\xC3", R"("ok\ufffd")"},
        {"truncated sequence before ASCII", "\xE2\x82" "A", R"("\ufffd\ufffdA")"},
        {"encoded surrogate", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
        {"highest code point", "\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},
        {"invalid byte between valid letters", "\xC3\xA9\xA9\xC3\xA9", "\"\xC3\xA9\\ufffd\xC3\xA9\""},
        {"Latin-1 text", "Fran\xE7ois", R"("Fran\ufffdois")"},
    };
    for (const auto& c : cases) EXPECT_EQ(encodedString(c.text), c.json) << c.what;
}

TEST(JsonTimestamp, Rfc3339InUtcWithTrimmedFraction) {
    struct Case {
        const char* what;
        vc::TimePoint time;
        const char* json;
    };
    // A leap day, so the date conversion is checked where a year's length matters. The early-year
    // case covers the opposite rule: 1700 is divisible by 100 but not by 400, so its 1 March
    // directly follows 28 February.
    const sys_days day2024 = year{2024} / February / 29;
    // Only trailing zeros of the fraction go: 120ms is .120000000 and becomes .12, while 100ns
    // keeps its six leading zeros as .0000001. A zero fraction loses the point too. One nanosecond
    // before the epoch must round down to the previous second, giving 23:59:59 with .999999999;
    // rounding towards zero would give a negative fraction.
    const Case cases[] = {
        {"epoch", vc::TimePoint{}, R"("1970-01-01T00:00:00Z")"},
        {"whole second", day2024 + 23h + 59min + 59s, R"("2024-02-29T23:59:59Z")"},
        {"half second", day2024 + 1h + 2min + 3s + 500ms, R"("2024-02-29T01:02:03.5Z")"},
        {"milliseconds trimmed", day2024 + 120ms, R"("2024-02-29T00:00:00.12Z")"},
        {"all nine digits", day2024 + 123456789ns, R"("2024-02-29T00:00:00.123456789Z")"},
        {"leading zeros kept", day2024 + 100ns, R"("2024-02-29T00:00:00.0000001Z")"},
        {"one nanosecond", day2024 + 1ns, R"("2024-02-29T00:00:00.000000001Z")"},
        {"before the epoch", vc::TimePoint{} - 1ns, R"("1969-12-31T23:59:59.999999999Z")"},
        {"end of a year", sys_days{year{2099} / December / 31} + 23h + 59min + 59s + 999ms,
         R"("2099-12-31T23:59:59.999Z")"},
        {"early year", sys_days{year{1700} / March / 1} + 9h, R"("1700-03-01T09:00:00Z")"},
    };
    for (const auto& c : cases) {
        // A fresh string for each case, because appendTimestamp appends and earlier output would
        // otherwise stay in front.
        std::string out;
        vc::json::appendTimestamp(out, c.time);
        EXPECT_EQ(out, c.json) << c.what;
    }
}

TEST(JsonDocument, ExampleEncodesExactly) {
    // The same constant is the expected body of the "document" row in the message table, so a
    // change of the encoding has to be matched there as well.
    EXPECT_EQ(vc::json::encode(vctest::exampleDocumentA()), vctest::kExampleDocumentAJson);
}

TEST(JsonDocument, TransactionIdFirstWhenSetAndDatesEscaped) {
    // Members left unset here are still expected in the output, as empty strings and false; the
    // whole expire object comes out that way.
    desko::IcaoDocument d;
    d.transactionID = "t-1";
    d.surname = "O<NEILL";
    // A two-byte letter that must pass through as raw bytes. The expected text is spliced from
    // three literals for it, since a raw literal would not interpret the \x escapes.
    d.sex = "\xC3\x9F";
    d.birth = {"<<", "1", "", "<", false};
    EXPECT_EQ(vc::json::encode(d),
              R"({"transactionId":"t-1","type":"","subtype":"","country":"","number":"","name":"","surname":"O\u003cNEILL","pin":"","sex":")"
              "\xC3\x9F"
              R"(","nationality":"","birth":{"year":"\u003c\u003c","month":"1","day":"","checksum":"\u003c","checksumok":false},"expire":{"year":"","month":"","day":"","checksum":"","checksumok":false}})");
}

TEST(JsonBodies, SmallMessages) {
    struct Case {
        const char* what;
        std::string json;
        std::string expected;
    };
    // The bodies are encoded while the table is built, so the loop only compares strings. An empty
    // reading stays as an empty member instead of being dropped, and the report's 10ms shows the
    // trimmed fraction again: .010 becomes .01.
    const Case cases[] = {
        {"code", vc::json::encode(vc::CodeBody{"XP123&<x>"}), R"({"data":"XP123\u0026\u003cx\u003e"})"},
        {"empty code", vc::json::encode(vc::CodeBody{""}), R"({"data":""})"},
        {"full reading", vc::json::encode(vc::TemperatureBody{"23.50", "31.25", "36.60", "36.10"}),
         R"({"tempAmbience":"23.50","tempObject":"31.25","tempBodyCompensate":"36.60","tempBody":"36.10"})"},
        {"partial reading keeps every member", vc::json::encode(vc::TemperatureBody{"", "31.25", "", ""}),
         R"({"tempAmbience":"","tempObject":"31.25","tempBodyCompensate":"","tempBody":""})"},
        {"health report",
         vc::json::encode(vc::HealthReport{sys_days{year{2025} / May / 6} + 7h + 8min + 9s + 10ms, "OK", "1.0.1"}),
         R"({"timestamp":"2025-05-06T07:08:09.01Z","status":"OK","version":"1.0.1"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.json, c.expected) << c.what;
}

} // namespace
