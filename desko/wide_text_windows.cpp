/*
 * Converts wide text through vc::narrow, after turning away nullptr, which std::wstring_view
 * cannot take.
 */
#include "wide_text.hpp"

#include "text_conv.hpp"

namespace desko {

std::string utf8FromWide(const wchar_t* text) {
    if (text == nullptr) return {};
    return vc::narrow(std::wstring_view(text));
}

} // namespace desko
