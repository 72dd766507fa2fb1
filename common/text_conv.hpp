#pragma once
// UTF-8 <-> UTF-16 at the Windows API boundary, and system error texts (Windows only).
#include <string>
#include <string_view>

namespace vc {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// The system's message for a Win32 error code, without the trailing line break.
std::string systemErrorText(unsigned long code);

} // namespace vc
