#include "http_curl.hpp"

namespace vc::detail {

// OpenSSL with the system's CA bundle: the library's defaults serve as they are.
CURLcode applyPlatformTlsOptions(CURL*) { return CURLE_OK; }

} // namespace vc::detail
