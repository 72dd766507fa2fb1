#pragma once
// What the libcurl client sets differently per platform.
#include <curl/curl.h>

namespace vc::detail {

// The lowest TLS version any handle may use, on every platform and every redirect hop: curl
// 7.88 would otherwise allow TLS 1.0 and 1.1, which Schannel still offers.
inline constexpr long kTlsMinimumVersion = CURL_SSLVERSION_TLSv1_2;

// The CURLOPT_SSL_OPTIONS bits this platform sets on every handle; 0 leaves the library's
// default.
long platformSslOptions();

// Sets where this platform's TLS library finds the roots it trusts, on every handle.
CURLcode setPlatformTrust(CURL* handle);

} // namespace vc::detail
