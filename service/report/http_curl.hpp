#pragma once
// What the libcurl client sets differently per platform.
#include <curl/curl.h>

#include "http.hpp"

#include <memory>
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

// What one handle's TLS handshake takes and tells besides the library's options: the client
// credentials already read, and whether the server asked for a certificate.
struct TlsHandshake {
    std::shared_ptr<const ClientCredentials> credentials;
    bool asked = false;
};

// Prepares the handle's handshake: it presents handshake.credentials, when given, and tells in
// handshake.asked whether the server asks for a client certificate; after it,
// certificateRequested gives that answer, or nothing when this platform's TLS library does not
// tell.
CURLcode prepareHandshake(CURL* handle, TlsHandshake& handshake);
std::optional<bool> certificateRequested(CURL* handle, const TlsHandshake& handshake);

// Whether posts run on the kept multi handle, whose worth is the trust store it keeps parsed
// (see http_curl.cpp); otherwise each post runs on a multi handle of its own.
extern const bool kKeepParsedTrustStore;

} // namespace vc::detail
