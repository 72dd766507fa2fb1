// The URL reference parser on any text, and the report endpoint formed from it.
#include "endpoint.hpp"
#include "support.hpp"
#include "url_ref.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vcfuzz::check;
    const std::string text(reinterpret_cast<const char*>(data), size);
    vc::UrlReference url;
    vc::Error err = vc::parseUrlReference(text, url);
    if (err) {
        // rfind with position 0 can match only at the start, so this is a prefix test.
        check(err.message().rfind("parse ", 0) == 0, "an error names the parse", err.message());
        return 0;
    }
    for (char c : url.scheme) check(!(c >= 'A' && c <= 'Z'), "the scheme is lower case", url.scheme);
    check(url.opaque.empty() || !url.scheme.empty(), "an opaque part comes with a scheme");
    std::string endpoint;
    // formEndpoint gets the original text, not the parsed url, and its error must be empty for
    // whatever the parser accepted.
    check(!vc::formEndpoint(text, "ws-1", endpoint), "a parsed text forms an endpoint");
    // With the scheme "https" the separator must stand at offset 5; with an empty scheme, at the
    // very start.
    check(endpoint.size() >= 3 && endpoint.compare(url.scheme.size(), 3, "://") == 0,
          "the endpoint is scheme://host/...", endpoint);
    return 0;
}
