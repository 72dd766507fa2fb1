#include "http_curl.hpp"

#include "client_credentials_posix.hpp"

#include <openssl/ssl.h>

#include <system_error>

namespace vc::detail {

namespace {

// OpenSSL calls a client's certificate callback only when the server's CertificateRequest has
// arrived.
int onCertificateRequest(SSL*, void* handshake) {
    static_cast<TlsHandshake*>(handshake)->asked = true;
    return 1; // go on with the certificate the context was given, or none
}

// Before the connection's SSL is made from it: the kept credentials (each use takes a reference,
// nothing is parsed) and the watch for the server's request.
CURLcode onTlsContext(CURL*, void* context, void* data) {
    auto* ctx = static_cast<SSL_CTX*>(context);
    auto* handshake = static_cast<TlsHandshake*>(data);
    SSL_CTX_set_cert_cb(ctx, onCertificateRequest, handshake);
    if (const ClientCredentials* c = handshake->credentials.get()) {
        if (SSL_CTX_use_certificate(ctx, c->certificate) != 1 || SSL_CTX_use_PrivateKey(ctx, c->key) != 1 ||
            (c->chain && SSL_CTX_set1_chain(ctx, c->chain) != 1))
            return CURLE_SSL_CERTPROBLEM;
    }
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

CURLcode prepareHandshake(CURL* handle, TlsHandshake& handshake) {
    CURLcode code = curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, onTlsContext);
    if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &handshake);
    return code;
}

std::optional<bool> certificateRequested(CURL*, const TlsHandshake& handshake) { return handshake.asked; }

} // namespace vc::detail
