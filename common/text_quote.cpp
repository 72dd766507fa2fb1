/*
 * Makes text fit for display on one line in two ways. escapeControls works byte by byte and adds
 * no quotes; quoteText decodes UTF-8 so that it can also escape invalid bytes and invisible code
 * points.
 */
#include "text_quote.hpp"

#include "utf8.hpp"

namespace vc {

namespace {

void appendHex(std::string& out, unsigned v, int digits) {
    static const char hex[] = "0123456789abcdef";
    // Writes the highest digit first and pads with zeros: 0xa0 in 4 digits gives "00a0".
    for (int i = digits - 1; i >= 0; --i) out.push_back(hex[(v >> (4 * i)) & 0xF]);
}

} // namespace

std::string escapeControls(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Compared as unsigned, since a signed char would put bytes from 0x80 up below 0x20 and
        // break multi-byte characters, which pass through here.
        if (byte >= 0x20 && byte != 0x7F) {
            out.push_back(c);
            continue;
        }
        out += "\\x";
        out.push_back(hex[byte >> 4]);
        out.push_back(hex[byte & 0xF]);
    }
    return out;
}

std::string quoteText(std::string_view s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        unsigned cp = 0;
        size_t len = utf8::sequence(s, i, cp);
        if (len == 0) {
            // Only one byte is consumed, so decoding resumes at the very next one: a stray 0xff
            // becomes \xff and the text after it survives.
            out += "\\x";
            appendHex(out, static_cast<unsigned char>(s[i]), 2);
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
                // Copies the source bytes of the whole sequence, so nothing is encoded anew.
                out.append(s.substr(i, len));
            }
        }
        i += len;
    }
    out.push_back('"');
    return out;
}

} // namespace vc
