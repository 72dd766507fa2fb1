/*
 * Quotes text for display, using its own UTF-8 decoder. quoteText walks the input one sequence at
 * a time: utf8Sequence gives the code point and its length, the code point decides between an
 * escape and a plain copy, and a length of 0 marks a byte to be shown in hex.
 */
#include "textquote.hpp"

namespace vc {

namespace {

void appendHex(std::string& out, unsigned v, int digits) {
    static const char hex[] = "0123456789abcdef";
    for (int i = digits - 1; i >= 0; --i) out.push_back(hex[(v >> (4 * i)) & 0xF]);
}

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when the byte is invalid.
size_t utf8Sequence(std::string_view s, size_t i, unsigned& cp) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len;
    unsigned min;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    // Bytes 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only start overlong forms,
    // and those above 0xF4 would pass U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; min = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; min = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; min = 0x10000; }
    else return 0;
    // A sequence cut off by the end of the text is invalid, and this keeps the loop inside it.
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (d & 0x3F);
    }
    // Refuses overlong forms (E0 80 80 gives 0, below 0x800), values past the Unicode range and
    // surrogates (ED A0 80 gives 0xD800).
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

} // namespace

std::string quoteText(std::string_view s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        unsigned cp = 0;
        size_t len = utf8Sequence(s, i, cp);
        if (len == 0) {
            out += "\\x";
            appendHex(out, static_cast<unsigned char>(s[i]), 2);
            // Steps over the bad byte alone, so a valid character right after it is still
            // recognized.
            ++i;
            continue;
        }
        switch (cp) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
            if (cp < 0x20 || cp == 0x7F) {
                out += "\\x";
                appendHex(out, cp, 2);
            } else if ((cp >= 0x80 && cp <= 0xA0) || cp == 0xAD || cp == 0x2028 || cp == 0x2029 ||
                       cp == 0xFEFF) {
                out += "\\u";
                appendHex(out, cp, 4);
            } else {
                out.append(s.substr(i, len));
            }
        }
        i += len;
    }
    out.push_back('"');
    return out;
}

} // namespace vc
