// Percent-encoding of the client id for the programs' query strings.
#include "percent.hpp"
#include "text_quote.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PercentCase {
    std::string text;
    std::string encoded;
};

void PrintTo(const PercentCase& c, std::ostream* os) { *os << vc::quoteText(c.text); }

class PercentEncode : public testing::TestWithParam<PercentCase> {};

TEST_P(PercentEncode, EncodesAllButUnreservedBytes) {
    EXPECT_EQ(vc::percentEncode(GetParam().text), GetParam().encoded);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PercentEncode,
    testing::Values(
        PercentCase{"", ""},
        // Unreserved only: byte for byte.
        PercentCase{"reception-2", "reception-2"},
        PercentCase{"AZaz09-._~", "AZaz09-._~"},
        // The ids that broke the query before.
        PercentCase{"desk 7", "desk%207"},
        PercentCase{"a&b", "a%26b"},
        PercentCase{"a+b", "a%2Bb"},
        PercentCase{"50%", "50%25"},
        PercentCase{"\xC3\xA4", "%C3%A4"},
        PercentCase{"#1", "%231"},
        // Reserved and other ASCII, upper-case hex, control bytes and DEL.
        PercentCase{"=?/:@!$'()*,;[]", "%3D%3F%2F%3A%40%21%24%27%28%29%2A%2C%3B%5B%5D"},
        PercentCase{"\"<>\\^`{|}", "%22%3C%3E%5C%5E%60%7B%7C%7D"},
        PercentCase{std::string("a\0b", 3), "a%00b"},
        PercentCase{"\t\r\n\x7F", "%09%0D%0A%7F"},
        // Bytes above 0x7F, valid UTF-8 or not, each as itself.
        PercentCase{"P\xC5\x99\xC3\xAD" "bram", "P%C5%99%C3%ADbram"},
        PercentCase{"\xFF\xFE", "%FF%FE"},
        PercentCase{"\xF0\x9F\x98\x80", "%F0%9F%98%80"}));

} // namespace
