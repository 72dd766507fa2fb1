#pragma once
// RFC 3986 URL references: the parts the programs use, with the scheme lower-cased.
#include "error.hpp"

#include <string>
#include <string_view>

namespace vc {

struct UrlReference {
    std::string scheme;   // lower case; empty for a relative reference
    std::string opaque;   // "scheme:rest" where rest does not begin with "/": the rest, as written
    std::string userinfo; // "user" or "user:password", escapes decoded
    std::string host;     // as written (escapes decoded), with ":port" when one is given
    std::string path;     // escapes decoded
    std::string query;    // as written, without the "?"
    std::string fragment; // escapes decoded, without the "#"
};

// Parses text as a URL reference. An empty text parses as an empty reference. The error
// reads: parse "<text>": <reason>, for example
//   parse "http://a:b": invalid port ":b" after host
Error parseUrlReference(std::string_view text, UrlReference& out);

} // namespace vc
