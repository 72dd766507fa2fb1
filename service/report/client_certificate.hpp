#pragma once
// The desk's own certificate (config.ini's clientCertificate and clientKey), which every request
// presents when the server asks for one, and what stops a post from presenting it.
#include "error.hpp"
#include "http.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vc {

// What the platform's certificate library read of the desk's certificate.
struct ClientCertificateDetails {
    std::string subject;
    std::string issuer;
    std::chrono::sys_seconds notBefore{};
    std::chrono::sys_seconds notAfter{};
    // Linux: how the key file can be read by others than its owner ("mode 0640: its group may
    // read it"); empty when only its owner can. Windows: empty (the store keeps the key).
    std::string keyExposure;
};

// The platform's half (client_certificate_<platform>.cpp).
namespace detail {
// Reads the certificate, and its key, as the TLS library will use them: on Windows the machine
// store's entry by its thumbprint and whether its private key is there; on Linux both PEM files,
// and whether the key belongs to the certificate. The error names the setting and the file or
// store path, says what is wrong and what to do. credentials receives what each handshake
// presents without reading the files again (Linux); Windows leaves it empty (Schannel reads
// the store itself).
Error readClientCertificate(const std::string& certificate, const std::string& key,
                            ClientCertificateDetails& details, std::shared_ptr<const ClientCredentials>& credentials);
// What changes when the certificate is replaced under the same setting (Linux: the two files'
// identity, size and times); read before each post, so a renewed file is read again. Windows:
// always empty (a renewed certificate has a new thumbprint, a new setting).
std::string clientCertificateStamp(const std::string& certificate, const std::string& key);
} // namespace detail

// What the desk's certificate takes from outside (the shape of every seam: see ReporterDeps).
struct ClientCertificateDeps {
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
    std::function<Error(const std::string&, const std::string&, ClientCertificateDetails&,
                        std::shared_ptr<const ClientCredentials>&)>
        read = detail::readClientCertificate;
    std::function<std::string(const std::string&, const std::string&)> stamp = detail::clientCertificateStamp;
};

// The two settings and what their certificate was found to be. Read once when made; before each
// post, check() reads it again only when its files changed, and compares its validity with the
// clock, so a certificate that expires while the service runs stops the posts from that moment.
// Safe to use from several tasks at once.
class ClientCertificate {
public:
    // Neither setting given: no certificate, check() never fails.
    ClientCertificate() = default;
    ClientCertificate(std::string certificate, std::string key, ClientCertificateDeps deps = {});

    bool configured() const { return !certificate_.empty() || !key_.empty(); }
    const std::string& certificate() const { return certificate_; }
    const std::string& key() const { return key_; }

    // Whether a post may present it now; the error names the setting and the file or
    // thumbprint. Never fails when not configured.
    Error check() const;
    // What the last read found (empty texts when it failed).
    ClientCertificateDetails details() const;
    // The certificate and key as the last read found them, for the handshakes (empty on
    // Windows, and when the read failed).
    std::shared_ptr<const ClientCredentials> credentials() const;

private:
    struct Read {
        std::string stamp;
        Error error;
        ClientCertificateDetails details;
        std::shared_ptr<const ClientCredentials> credentials;
    };
    Read readNow() const;

    std::string certificate_;
    std::string key_;
    ClientCertificateDeps deps_;
    mutable std::mutex lock_;
    mutable Read read_;
};

// "2027-03-04 05:06:07 UTC".
std::string certificateTimeText(std::chrono::sys_seconds time);

} // namespace vc
