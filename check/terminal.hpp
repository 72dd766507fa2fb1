#pragma once
// Whether standard output is a console that shows colours (ANSI sequences). One source file
// per platform (terminal_posix.cpp, terminal_windows.cpp).

namespace vc::check {

// True only for a terminal or console; on Windows it also turns on the console's handling of
// the sequences and is false when the console cannot do it.
bool stdoutTakesColour();

} // namespace vc::check
