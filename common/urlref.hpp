#pragma once
// RFC 3986 URL references: the parts the programs use, with the scheme lower-cased.
#include "error.hpp"

#include <string>
#include <string_view>

namespace vc {

struct UrlReference {
    std::string scheme;   // lower case; empty for a relative reference
    std::string userinfo;
    std::string host;     // as written, with ":port" when one is given
    std::string path;
    std::string query;
    std::string fragment;
};

// Parses text as a URL reference. An empty text parses as an empty reference.
Error parseUrlReference(std::string_view text, UrlReference& out);

} // namespace vc
