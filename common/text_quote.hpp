#pragma once
// A text in double quotes with special characters escaped: \" \\ \n \t and the other C
// escapes, \xNN for control bytes and invalid UTF-8, \uNNNN for invisible code points.
#include <string>
#include <string_view>

namespace vc {

std::string quoteText(std::string_view text);

// The text with every C0 control character (U+0000 to U+001F, line ends and TAB included) and
// DEL shown as \xNN with two upper-case hex digits (ESC as \x1B), everything else unchanged: a
// value from outside (a scanned code, a device's or the server's text) written into a log or
// standard-output line can neither end that line nor act on the terminal that shows it.
std::string escapeControls(std::string_view text);

} // namespace vc
