/*
 * Encodes a zero-terminated wide text as UTF-8 by hand, one to four bytes per code point.
 */
#include "widetext.hpp"

namespace desko {

// wchar_t holds one code point here; encode each as UTF-8, an invalid one as U+FFFD.
std::string utf8FromWide(const wchar_t* text) {
    std::string out;
    if (text == nullptr) return out;
    for (; *text != L'\0'; ++text) {
        auto cp = static_cast<unsigned long>(*text);
        // Neither case has a UTF-8 form. A negative wchar_t ends up here too, since the cast makes
        // it huge.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            // U+20AC becomes E2 82 AC: the top four bits are 0x2, the middle six 0x02, the low six
            // 0x2C.
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

} // namespace desko
