#pragma once
// The program a service's registered command line runs: the setup helper's -state looks for it
// in the process list, the check compares it with the program beside it. Portable, so it is
// tested on every platform.
#include <string>
#include <string_view>

namespace vc::system {

// The program of a service's command line (its ImagePath): the text inside the quotes when it
// begins with a double quote; otherwise the text up to and including the first ".exe" (any
// case) that ends the line or is followed by a blank or tab; otherwise the text up to the
// first blank or tab.
std::string serviceProgram(std::string_view commandLine);

// Whether the command line's program (serviceProgram) holds a blank or tab without being
// quoted: Windows then tries each shorter path up to a blank, with ".exe" added, first.
bool unquotedProgramWithBlank(std::string_view commandLine);

// The first program Windows tries for such a command line: the text up to its first blank or
// tab with ".exe" added ("C:\Program.exe").
std::string firstUnquotedTry(std::string_view commandLine);

} // namespace vc::system
