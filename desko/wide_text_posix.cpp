#include "wide_text.hpp"

#include "utf8.hpp"

namespace desko {

// wchar_t holds one code point here; encode each as UTF-8, an invalid one as U+FFFD.
std::string utf8FromWide(const wchar_t* text) {
    std::string out;
    if (text == nullptr) return out;
    for (; *text != L'\0'; ++text) vc::utf8::append(out, static_cast<unsigned long>(*text));
    return out;
}

} // namespace desko
