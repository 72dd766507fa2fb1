#include "http_curl.hpp"

namespace vc::detail {

// Schannel verifies against the Windows certificate store (no CA file is set, which would
// replace that store). Revocation is checked best effort: a workstation that cannot reach
// the revocation servers still verifies chain and host name instead of failing every post.
CURLcode applyPlatformTlsOptions(CURL* handle) {
    return curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_REVOKE_BEST_EFFORT));
}

} // namespace vc::detail
