#pragma once
// Cutting UTF-16 text without splitting a surrogate pair.
#include <cstddef>
#include <string_view>

namespace vc::utf16 {

inline bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The largest cut point not above `at` (and not past the end) that keeps every surrogate pair
// whole: `at` itself, or one less when a pair would be split there.
inline std::size_t safeCut(std::u16string_view text, std::size_t at) {
    if (at >= text.size()) return text.size();
    if (at > 0 && isHighSurrogate(text[at - 1]) && isLowSurrogate(text[at])) return at - 1;
    return at;
}

// The number of characters (code points) in the text: a surrogate pair counts once, a lone
// surrogate once.
inline std::size_t characters(std::u16string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i, ++n)
        if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) ++i;
    return n;
}

} // namespace vc::utf16
