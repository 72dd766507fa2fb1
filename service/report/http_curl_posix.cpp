#include "http_curl.hpp"

#include <system_error>

namespace vc::detail {

// OpenSSL with the system's CA bundle: the library's defaults serve as they are.
long platformSslOptions() { return 0; }

std::string socketErrorText(long code) { return std::generic_category().message(int(code)); }

// The roots are the system's CA bundle (/etc/ssl/certs/ca-certificates.crt, which Debian's
// update-ca-certificates writes from the same certificates as the hashed folder beside it),
// built into the library. The hashed folder (CA path), which the library also names by
// default, is switched off: with it set, libcurl keeps no parsed store between connections
// and reads and parses the whole bundle again for every message.
CURLcode setPlatformTrust(CURL* handle) { return curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr); }

// OpenSSL reads and parses the bundle for every connection unless a kept multi handle holds it.
const bool kKeepParsedTrustStore = true;

} // namespace vc::detail
