#pragma once
// Wide texts from the HID library (wchar_t: UTF-32 on Linux, UTF-16 on Windows) as UTF-8.
#include <string>

namespace desko {

// nullptr gives an empty text.
std::string utf8FromWide(const wchar_t* text);

} // namespace desko
