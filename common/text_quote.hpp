#pragma once
// A text in double quotes with special characters escaped: \" \\ \n \t and the other C
// escapes, \xNN for control bytes and invalid UTF-8, \uNNNN for invisible code points.
#include <string>
#include <string_view>

namespace vc {

std::string quoteText(std::string_view text);

} // namespace vc
