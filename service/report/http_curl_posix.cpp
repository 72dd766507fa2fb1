#include "http_curl.hpp"

#include <openssl/ssl.h>

#include <system_error>

namespace vc::detail {

namespace {

// OpenSSL calls a client's certificate callback only when the server's CertificateRequest has
// arrived.
int onCertificateRequest(SSL*, void* asked) {
    *static_cast<bool*>(asked) = true;
    return 1; // go on with the certificate the library was given, or none
}

CURLcode onTlsContext(CURL*, void* context, void* asked) {
    SSL_CTX_set_cert_cb(static_cast<SSL_CTX*>(context), onCertificateRequest, asked);
    return CURLE_OK;
}

} // namespace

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

// OpenSSL reads both PEM files for each handshake.
CURLcode setClientCertificate(CURL* handle, const std::string& certificate, const std::string& key) {
    CURLcode code = curl_easy_setopt(handle, CURLOPT_SSLCERTTYPE, "PEM");
    if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_SSLCERT, certificate.c_str());
    if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_SSLKEYTYPE, "PEM");
    if (code == CURLE_OK && !key.empty()) code = curl_easy_setopt(handle, CURLOPT_SSLKEY, key.c_str());
    return code;
}

CURLcode watchCertificateRequest(CURL* handle, bool& asked) {
    CURLcode code = curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, onTlsContext);
    if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &asked);
    return code;
}

std::optional<bool> certificateRequested(CURL*, bool asked) { return asked; }

} // namespace vc::detail
