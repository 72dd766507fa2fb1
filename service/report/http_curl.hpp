#pragma once
// What the libcurl client sets differently per platform.
#include <curl/curl.h>

#include <string>

namespace vc::detail {

// The lowest TLS version any handle may use, on every platform and every redirect hop: curl
// (7.88 and 8.14 alike) would otherwise allow TLS 1.0 and 1.1, which Schannel still offers.
inline constexpr long kTlsMinimumVersion = CURL_SSLVERSION_TLSv1_2;

// The CURLOPT_SSL_OPTIONS bits this platform sets on every handle; 0 leaves the library's
// default.
long platformSslOptions();

// The system's text for a socket error number as CURLINFO_OS_ERRNO gives it (errno; on
// Windows a WSA error code).
std::string socketErrorText(long code);

// Sets where this platform's TLS library finds the roots it trusts, on every handle.
CURLcode setPlatformTrust(CURL* handle);

// Whether posts run on the kept multi handle, whose worth is the trust store it keeps parsed
// (see http_curl.cpp); otherwise each post runs on a multi handle of its own.
extern const bool kKeepParsedTrustStore;

} // namespace vc::detail
