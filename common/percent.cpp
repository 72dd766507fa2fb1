/*
 * Encodes text for a URL query with explicit ASCII ranges, so the result does not depend on the
 * locale.
 */
#include "percent.hpp"

namespace vc {

// Written by hand rather than with curl_easy_escape: the launcher does not link libcurl.
std::string percentEncode(std::string_view text) {
    static const char hexDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and the shift below would give a
        // negative index; as unsigned, 0xE9 gives 14 and 9, hence %E9.
        const unsigned char byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                                byte == '_' || byte == '~';
        if (unreserved) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hexDigits[byte >> 4]);
            out.push_back(hexDigits[byte & 0xF]);
        }
    }
    return out;
}

} // namespace vc
