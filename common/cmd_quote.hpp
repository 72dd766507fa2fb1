#pragma once
// Windows command lines: each argument written so that the usual parsing (the C runtime's and
// CommandLineToArgvW's) gives it back unchanged. Portable, so it is tested on every platform.
#include <string>
#include <string_view>
#include <vector>

namespace vc {

// An argument with a space or tab (or an empty one) is enclosed in double quotes; a double
// quote is preceded by a backslash; backslashes directly before a double quote or before the
// closing quote are doubled. Other backslashes stay as they are.
std::string quoteWindowsArgument(std::string_view arg);

// The arguments quoted one by one and joined by single spaces.
std::string windowsCommandLine(const std::vector<std::string>& args);

} // namespace vc
