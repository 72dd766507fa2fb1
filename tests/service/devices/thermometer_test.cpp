// The thermometer's handling of received bytes: reads given as lists of byte chunks.
#include "log_capture.hpp"
#include "thermometer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vc {

// Compares the four texts exactly, so "36.6" and "36.60" differ and the two-decimal format is part
// of what a test checks. It stands outside the unnamed namespace because EXPECT_EQ, and the vector
// comparison behind Posts, find it by argument-dependent lookup.
bool operator==(const TemperatureBody& a, const TemperatureBody& b) {
    return a.tempAmbience == b.tempAmbience && a.tempObject == b.tempObject &&
           a.tempBodyCompensate == b.tempBodyCompensate && a.tempBody == b.tempBody;
}
// GoogleTest picks this up by argument-dependent lookup when an expectation fails; without it a
// mismatch would not show the four values by name. The quotes make an empty value visible.
void PrintTo(const TemperatureBody& t, std::ostream* os) {
    *os << "{ambience=\"" << t.tempAmbience << "\" object=\"" << t.tempObject
        << "\" compensate=\"" << t.tempBodyCompensate << "\" body=\"" << t.tempBody << "\"}";
}

namespace {

using Strings = std::vector<std::string>;
using Posts = std::vector<TemperatureBody>;

// The four strings are passed on by position, so their order here must stay that of the
// TemperatureBody fields. An empty string stands for a value that was not received.
TemperatureBody T(std::string ambience, std::string object, std::string compensate, std::string body) {
    return TemperatureBody{std::move(ambience), std::move(object), std::move(compensate), std::move(body)};
}
// Four empty values: what a cfg.mode line posts when nothing usable came before it. It is defined
// ahead of the case table, which copies it during initialisation.
const TemperatureBody kNone{};

// One row gives the chunks, one take() call each, and the state expected after the last of them.
// Empty posts mean that no cfg.mode line was completed; {kNone} means that one was, with no values
// to send.
struct ThermometerCase {
    const char* name;
    Strings reads;
    Posts posts;
    TemperatureBody held = kNone;   // values waiting for the next cfg.mode line
    // The bytes after the last '\n', kept unchanged, including any '\r'.
    std::string remainder = "";
};



// A value is the text between "= " and the next space. In "T body = 36.6, and further words" that
// is "36.6,", which loses one comma and becomes "36.60"; "36.6,," still ends in a comma and is
// refused. With "ambience compensate" in the line the comma stays, so the number does not parse
// and an earlier compensated value is kept.
const ThermometerCase kThermometerCases[] = {
    ThermometerCase{"FullMeasurementWithCrLf",
               {"T Ambience = 24.5\r\nT Object = 33.1\r\nT body = 36.6\r\ncfg.mode\r\n"},
               {T("24.50", "33.10", "", "36.60")}},
    ThermometerCase{"PlainBodyLosesOneTrailingComma",
               {"T body = 36.6, and further words\n", "cfg.mode\n"}, {T("", "", "", "36.60")}},
    ThermometerCase{"PlainBodyLosesOnlyOneComma", {"T body = 36.6,,\ncfg.mode\n"}, {kNone}},
    ThermometerCase{"CompensatedBodyWithCommaDoesNotParse",
               {"T body = 36.6, ambience compensate\ncfg.mode\n"}, {kNone}},
    ThermometerCase{"CompensatedBodyWithCommaKeepsTheEarlierValue",
               {"T body = 36.5 ambience compensate\nT body = 36.6, ambience compensate\ncfg.mode\n"},
               {T("", "", "36.50", "")}},
    ThermometerCase{"CompensatedBodyWithPlainNumber",
               {"T body = 36.7 C ambience compensate\r\ncfg.mode\r\n"}, {T("", "", "36.70", "")}},
    ThermometerCase{"CommaRuleIsForThePlainBodyOnly", {"T Object = 33.1,\nT Ambience = 2,\ncfg.mode\n"}, {kNone}},
    ThermometerCase{"EverythingAfterTheFirstSpaceIsIgnored", {"T Object = 33.1 C\ncfg.mode\n"},
               {T("", "33.10", "", "")}},
    ThermometerCase{"NoSpaceAfterEqualsIsNotRecognised", {"T Ambience =24.5\ncfg.mode\n"}, {kNone}},
    ThermometerCase{"SmallTIsNotRecognised", {"t body = 36.6\ncfg.mode\n"}, {kNone}},
    ThermometerCase{"ThreePartsAreIgnored", {"T Ambience = 24.5 = 1\ncfg.mode\n"}, {kNone}},
    ThermometerCase{"EmptyValueIsIgnored", {"T Object = \nT Object =\ncfg.mode\n"}, {kNone}},
    ThermometerCase{"CfgModeAloneGivesEmptyValues", {"cfg.mode\n"}, {kNone}},
    ThermometerCase{"CfgModeWithTextAfterIt", {"cfg.mode=2 x\n"}, {kNone}},
    ThermometerCase{"LaterParsableLineReplacesTheEarlier",
               {"T Object = 30\nT Object = 31.5\ncfg.mode\n"}, {T("", "31.50", "", "")}},
    ThermometerCase{"LaterUnparsableLineKeepsTheEarlier",
               {"T Object = 30\nT Object = 31,5\ncfg.mode\n"}, {T("", "30.00", "", "")}},
    ThermometerCase{"LinesSplitOverReadsAreJoined",
               {"T Ambi", "ence = 2", "4.5\r", "\ncfg.mo", "de\n"}, {T("24.50", "", "", "")}},
    ThermometerCase{"SeveralMeasurementsInOneReadInOrder",
               {"T Object = 1\ncfg.mode\nT Object = 2\r\ncfg.mode\r\nT Object = 3\n"},
               {T("", "1.00", "", ""), T("", "2.00", "", "")}, T("", "3.00", "", "")},
    ThermometerCase{"ValuesAreEmptiedAfterEachPost", {"T body = 37\ncfg.mode\ncfg.mode\n"},
               {T("", "", "", "37.00"), kNone}},
    ThermometerCase{"LineWithCrOnlyIsNeverComplete",
               {"T Ambience = 24.5\rcfg.mode\r"}, {}, kNone, "T Ambience = 24.5\rcfg.mode\r"},
    ThermometerCase{"LeadingTabPreventsRecognition", {"\tT Ambience = 24.5\n\tcfg.mode\ncfg.mode\n"}, {kNone}},
    ThermometerCase{"LeadingAndTrailingSpacesAreTrimmed",
               {"   T Ambience = 24.5  \r\n  cfg.mode  \n"}, {T("24.50", "", "", "")}},
    ThermometerCase{"TrailingTabIsNotTrimmed", {"T Ambience = 24.5\t\ncfg.mode\n"}, {kNone}},
    ThermometerCase{"ZeroByteReadChangesNothing", {"T Object = 1\nT Am", ""}, {}, T("", "1.00", "", ""), "T Am"},
    ThermometerCase{"ValuesWaitForCfgMode", {"T Ambience = 20\nT Object = 21\nT body = 22\n"}, {},
               T("20.00", "21.00", "", "22.00")},
    ThermometerCase{"UnknownLinesAreIgnored", {"hello\n\n\r\nT  Object = 3\nT Object  = 3\n"}, {}},
};

// Each row gets its own handler and log capture, so no value, unfinished line or log line carries
// over from the row before.
TEST(Thermometer, PostsOfEveryCase) {
    for (const ThermometerCase& c : kThermometerCases) {
        SCOPED_TRACE(c.name);
        vctest::CaptureLog log;
        Posts posts;
        ThermometerHandler handler([&](const TemperatureBody& reading) { posts.push_back(reading); });
        handler.startConnection();
        // The chunks are handed over one by one, not joined, because rows such as
        // LinesSplitOverReadsAreJoined depend on where a line is cut.
        for (const std::string& read : c.reads) handler.take(read);
        EXPECT_EQ(posts, c.posts);
        EXPECT_EQ(handler.values(), c.held);
        EXPECT_EQ(handler.remainder(), c.remainder);
        EXPECT_EQ(log.lines(), Strings{}); // nothing the thermometer sends is logged
    }
}


// A reconnect must drop both the stored values and the unfinished line.
TEST(Thermometer, NewConnectionStartsEmpty) {
    Posts posts;
    ThermometerHandler handler([&](const TemperatureBody& reading) { posts.push_back(reading); });
    handler.startConnection();
    handler.take("T Object = 33\nT Ambi");
    handler.startConnection();
    EXPECT_EQ(handler.values(), kNone);
    EXPECT_EQ(handler.remainder(), "");
    // Had "T Ambi" survived, this would complete "T Ambience = 1" and post "1.00"; had the stored
    // value survived, the post would carry "33.00". Alone, "ence = 1" is an unknown line, so the
    // post is empty.
    handler.take("ence = 1\ncfg.mode\n");
    EXPECT_EQ(posts, Posts{kNone});
}

TEST(Thermometer, UnfinishedLineIsBoundedAndReadingGoesOn) {
    vctest::CaptureLog log;
    Posts posts;
    ThermometerHandler handler([&](const TemperatureBody& reading) { posts.push_back(reading); });
    handler.startConnection();
    handler.take("T Object = 5\n");
    const std::string chunk(kSerialReadBufferSize, 'x');
    // The remainder is empty at the start, so the sum lands exactly on the limit only while the
    // read buffer size divides kThermometerMaxPendingBytes.
    for (std::size_t n = 0; n < kThermometerMaxPendingBytes; n += chunk.size()) handler.take(chunk);
    EXPECT_EQ(handler.remainder().size(), kThermometerMaxPendingBytes); // at the limit: kept
    EXPECT_TRUE(log.lines().empty());

    // Three bytes over the limit: 65536 + 3 gives the 65539 in the warning. The whole unfinished
    // line is dropped, not just the excess.
    handler.take("xxx");
    EXPECT_EQ(handler.remainder(), "");
    // Fatal on purpose, since the next line indexes the first entry.
    ASSERT_EQ(log.lines().size(), 1u);
    const std::string warning = log.lines()[0];
    EXPECT_EQ(warning.rfind("W: ", 0), 0u) << warning;
    EXPECT_NE(warning.find("65539 bytes"), std::string::npos) << warning;
    EXPECT_NE(warning.find("without a line end"), std::string::npos) << warning;

    // With nothing held any more, the leading newline only completes an empty line, which is
    // ignored, and cfg.mode is then read as a line of its own.
    handler.take("\ncfg.mode\n"); // the values survive; the discarded text does not
    EXPECT_EQ(posts, Posts{T("", "5.00", "", "")});
    EXPECT_EQ(log.lines().size(), 1u);
}

// std::nullopt means the token is refused as a number, which is different from any text, even an
// empty one.
struct NumberCase {
    const char* token;
    std::optional<std::string> text;
};

// The token is rounded to single precision first and that value is then written with two decimals,
// an exact half going to the even digit: 0.125 gives "0.12" but 0.375 gives "0.38". Too large a
// number is refused, while one too small becomes zero and keeps its sign. The whole token must be
// a decimal number, so spaces, units, hexadecimal, inf and nan are refused.
TEST(Thermometer, FormatTemperature) {
    const NumberCase cases[] = {
        {"36.6", "36.60"},
        {"25.1", "25.10"},
        {"36.625", "36.62"},   // exact half: to even
        {"36.655", "36.65"},   // the float lies below 36.655
        {"0.125", "0.12"},
        {"0.375", "0.38"},
        {"2.675", "2.67"},
        {"-0.001", "-0.00"},
        {"-1.5", "-1.50"},
        {"3.7e1", "37.00"},
        {"3.7E1", "37.00"},
        {"37", "37.00"},
        {".5", "0.50"},
        {"5.", "5.00"},
        {"+36.6", "36.60"},
        {"+.5", "0.50"},
        {"3.4028235e38", "340282346638528859811704183484516925440.00"},
        {"1e-50", "0.00"},       // underflows to the nearest single-precision value, zero
        {"-1e-50", "-0.00"},
        {"0.0000001e-99999", "0.00"},
        {"1.4e-45", "0.00"},
        {"3.5e38", std::nullopt}, // beyond the single-precision range
        {"1e39", std::nullopt},
        {"-1e99999", std::nullopt},
        {"36,6", std::nullopt},
        {"36.6C", std::nullopt},
        {"36.6 ", std::nullopt},
        {" 36.6", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"+-1", std::nullopt},
        {"1e", std::nullopt},
        {"0x10", std::nullopt},
        {"inf", std::nullopt},
        {"-infinity", std::nullopt},
        {"nan", std::nullopt},
        {"NaN", std::nullopt},
    };
    // The token is added to the message because the loop has no trace of its own to tell which row
    // failed.
    for (const NumberCase& c : cases) EXPECT_EQ(formatTemperature(c.token), c.text) << c.token;
}

} // namespace
} // namespace vc
