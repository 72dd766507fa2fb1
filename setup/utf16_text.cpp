/*
 * Converts text between UTF-8 and UTF-16LE one code point at a time, with pairs of surrogates for
 * those above U+FFFF. Encoding replaces bad input and goes on; decoding stops with an error.
 */
#include "utf16_text.hpp"

#include "utf8.hpp"

namespace vc::setup {

namespace {

void putUnit(std::string& out, unsigned unit) {
    out.push_back(char(unit & 0xFF));
    out.push_back(char((unit >> 8) & 0xFF));
}

} // namespace

std::string utf16leFromUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() * 2);
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned cp = 0;
        std::size_t n = utf8::sequence(utf8, i, cp);
        // No valid sequence starts here, so one byte is consumed; this keeps the loop moving and
        // lets it resume at the next byte.
        if (n == 0) {
            cp = 0xFFFD;
            n = 1;
        }
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: its upper ten bits give 0xD83D and its lower ten
            // 0xDE00.
            putUnit(out, 0xD800 + ((cp - 0x10000) >> 10));
            putUnit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            putUnit(out, cp);
        }
        i += n;
    }
    return out;
}

Error utf8FromUtf16le(std::string_view bytes, std::string& utf8) {
    if (bytes.size() % 2 != 0) return Error("it is not UTF-16 text (an odd number of bytes)");
    auto unit = [&](std::size_t i) {
        return unsigned(static_cast<unsigned char>(bytes[i])) | (unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8);
    };
    std::string out;
    std::size_t i = 0;
    if (bytes.size() >= 2 && unit(0) == 0xFEFF) i = 2;
    for (; i < bytes.size(); i += 2) {
        unsigned u = unit(i);
        // The size check makes sure that a whole second unit follows.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            unsigned low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                utf8::append(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) return Error("it is not UTF-16 text (an unpaired surrogate)");
        utf8::append(out, u);
    }
    // Assigned only on success, so the caller's text is untouched after an error.
    utf8 = std::move(out);
    return {};
}

} // namespace vc::setup
