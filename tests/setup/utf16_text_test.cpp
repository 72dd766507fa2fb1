// The UTF-16LE files the installer writes and reads, converted to and from UTF-8.
#include "utf16_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// Pins the conversions between UTF-8 and UTF-16LE on fixed byte strings: a table that must survive
// both directions, then input that is replaced, skipped or refused.
TEST(Utf16Text, BothWays) {
    struct Case {
        const char* what;
        std::string utf8;
        std::string utf16le;
    };
    // The s suffix keeps the embedded zero bytes, where a plain literal would end. For U+1F600,
    // subtracting 0x10000 leaves 0xF600, which splits into D83D and DE00, each stored low byte
    // first.
    const Case cases[] = {
        {"ASCII with a line end", "a=b\r\n", "a\0=\0b\0\r\0\n\0"s},
        {"Czech letters", "P\xC5\x99\xC3\xAD", "P\0\x59\x01\xED\0"s},
        {"outside the BMP: a surrogate pair", "\xF0\x9F\x98\x80", "\x3D\xD8\x00\xDE"s},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(vc::setup::utf16leFromUtf8(c.utf8), c.utf16le);
        std::string back;
        ASSERT_FALSE(vc::setup::utf8FromUtf16le(c.utf16le, back));
        EXPECT_EQ(back, c.utf8);
    }
}

TEST(Utf16Text, EdgesOfEachDirection) {
    EXPECT_EQ(vc::setup::utf16leFromUtf8("a\xFF"), "a\0\xFD\xFF"s) << "an invalid byte becomes U+FFFD";
    std::string out = "untouched";
    ASSERT_FALSE(vc::setup::utf8FromUtf16le("\xFF\xFEx\0"s, out));
    EXPECT_EQ(out, "x") << "the byte-order mark is skipped";
    // In turn: an odd byte count, a high surrogate followed by x, a lone low surrogate, and a high
    // surrogate at the end.
    const std::string refused[] = {"x\0y"s, "\x3D\xD8x\0"s, "\x00\xDE"s, "\x3D\xD8"s};
    for (const std::string& bytes : refused) {
        out = "untouched";
        EXPECT_TRUE(vc::setup::utf8FromUtf16le(bytes, out)) << testing::PrintToString(bytes);
        EXPECT_EQ(out, "untouched");
    }
}

} // namespace
