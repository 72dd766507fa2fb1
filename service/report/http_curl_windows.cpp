#include "http_curl.hpp"

#include "text_conv.hpp"

namespace vc::detail {

// Schannel verifies the chain to a root of the Windows certificate store (no CA file is set,
// which would replace that store) and the host name. Revocation is not checked: Schannel
// fetches CRLs and OCSP answers inside the blocking handshake, with CryptoAPI's own time-outs
// that the client's 5 s limit cannot cut short, so a workstation behind a firewall or a proxy
// would time out on every post ("best effort" still makes those downloads).
long platformSslOptions() { return CURLSSLOPT_NO_REVOKE; }

std::string socketErrorText(long code) { return systemErrorText(static_cast<unsigned long>(code)); }

// Schannel verifies against the Windows certificate store; setting a CA file would replace it.
CURLcode setPlatformTrust(CURL*) { return CURLE_OK; }

// Schannel parses no bundle: the system keeps its certificate store itself, so a kept multi
// handle would keep nothing; each post runs on curl_easy_perform's own, as it always did.
const bool kKeepParsedTrustStore = false;

// Schannel finds the certificate in the store by the path "LocalMachine\\My\\<thumbprint>" (no
// certificate type: that names a file's format) and uses its key where the store keeps it.
CURLcode setClientCertificate(CURL* handle, const std::string& certificate, const std::string&) {
    return curl_easy_setopt(handle, CURLOPT_SSLCERT, certificate.c_str());
}

// Schannel reads the certificate from the store itself (no credentials are kept: the store
// keeps them), answers a server's request for one inside the handshake and does not say
// whether one came.
CURLcode prepareHandshake(CURL*, TlsHandshake&) { return CURLE_OK; }
std::optional<bool> certificateRequested(CURL*, const TlsHandshake&) { return std::nullopt; }

} // namespace vc::detail
