#pragma once
// How the programs write text to a standard handle on Windows (platform_windows.cpp).
#include <windows.h>

#include <cstddef>
#include <functional>
#include <string_view>

namespace vc::platform {

// The calls that reach the handle; tests replace them.
struct ConsoleWriteApi {
    std::function<BOOL(HANDLE, DWORD*)> getConsoleMode;
    std::function<BOOL(HANDLE, const wchar_t*, DWORD, DWORD*)> writeConsole;
    std::function<BOOL(HANDLE, const char*, DWORD, DWORD*)> writeFile;
};
const ConsoleWriteApi& systemConsoleWriteApi();

// The most UTF-16 units one WriteConsoleW call is given.
inline constexpr std::size_t kConsoleChunkUnits = 8192;

// Writes UTF-8 text to the handle. A console (GetConsoleMode succeeds) gets it as UTF-16
// through WriteConsoleW, in pieces of at most kConsoleChunkUnits units that keep surrogate
// pairs whole: WriteFile to a console would have it decoded with the console's OEM code page.
// Anything else (a pipe, a file) gets the bytes unchanged through WriteFile. Stops at the
// first failed or empty write.
void writeText(HANDLE handle, std::string_view text, const ConsoleWriteApi& api = systemConsoleWriteApi());

} // namespace vc::platform
