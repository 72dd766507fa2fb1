#pragma once
// What the libcurl client sets differently per platform.
#include <curl/curl.h>

#include <optional>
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

// Hands the desk's certificate (and on Linux its key) to the TLS library, in the form it takes
// on this platform.
CURLcode setClientCertificate(CURL* handle, const std::string& certificate, const std::string& key);

// Prepares the handle to tell whether the server asks for a client certificate, writing it to
// asked during the handshake; after it, certificateRequested gives the answer, or nothing when
// this platform's TLS library does not tell.
CURLcode watchCertificateRequest(CURL* handle, bool& asked);
std::optional<bool> certificateRequested(CURL* handle, bool asked);

// Whether posts run on the kept multi handle, whose worth is the trust store it keeps parsed
// (see http_curl.cpp); otherwise each post runs on a multi handle of its own.
extern const bool kKeepParsedTrustStore;

} // namespace vc::detail
