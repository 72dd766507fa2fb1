#pragma once
// Percent-encoding of a text for a URL's query (RFC 3986): what both programs put after
// "clientId=" and "clientID=".
#include <string>
#include <string_view>

namespace vc {

// Every byte outside the unreserved set A-Z a-z 0-9 - . _ ~ becomes %XX (upper-case hex of the
// byte; UTF-8 text is encoded byte by byte); unreserved bytes are kept as they are, so a text of
// unreserved characters only comes back unchanged.
std::string percentEncode(std::string_view text);

} // namespace vc
