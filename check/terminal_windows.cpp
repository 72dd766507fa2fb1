/*
 * Allows colour on a console that accepts escape sequences.
 */
#include "terminal.hpp"

#include "platform.hpp"

#include <windows.h>

namespace vc::check {

bool stdoutTakesColour() {
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails for a file or pipe, which rules out redirected output.
    if (out == INVALID_HANDLE_VALUE || out == nullptr || !::GetConsoleMode(out, &mode)) return false;
    if (platform::environmentValue("NO_COLOR")) return false;
    return ::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

} // namespace vc::check
