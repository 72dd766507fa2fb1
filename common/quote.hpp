#pragma once
// Double-quoted text with special characters escaped, as the log lines, the usage text and
// the URL parser's errors show it ("a\tb", "\x01", "\u00a0").
#include <string>
#include <string_view>

namespace vc {

// Backslash escapes for '"', '\\' and the C escapes \a \b \f \n \r \t \v; other control
// characters and invalid UTF-8 bytes as \xHH; non-printing code points as \uHHHH or
// \UHHHHHHHH; everything else unchanged.
std::string quoteText(std::string_view text);

} // namespace vc
