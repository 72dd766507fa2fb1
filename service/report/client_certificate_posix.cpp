// The desk's certificate on Linux: two PEM files, read with OpenSSL as libcurl's OpenSSL will
// read them for each handshake.
#include "client_certificate.hpp"

#include "client_credentials_posix.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

namespace vc::detail {

namespace {

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

// Prints the name in RFC 2253 form, which puts the last encoded part first. Returns an empty text
// when it cannot be printed.
std::string nameText(const X509_NAME* name) {
    std::unique_ptr<BIO, BioFree> out(BIO_new(BIO_s_mem()));
    if (!out || X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_RFC2253) < 0) return {};
    char* data = nullptr;
    long size = BIO_get_mem_data(out.get(), &data);
    // The bytes belong to the memory BIO, so they are copied before it is freed on return.
    return size > 0 ? std::string(data, size_t(size)) : std::string();
}

// Leaves out untouched when it returns false. The null test matters: ASN1_TIME_to_tm takes a null
// time to mean the current time.
bool timeOf(const ASN1_TIME* time, std::chrono::sys_seconds& out) {
    std::tm tm{};
    if (!time || ASN1_TIME_to_tm(time, &tm) != 1) return false;
    // The fields are in UTC. timegm reads them so, where mktime would shift them by the machine's
    // time zone.
    out = std::chrono::sys_seconds(std::chrono::seconds(timegm(&tm)));
    return true;
}

// No pass phrase is ever given: a service has no one to type it, and an encrypted key fails.
int noPassPhrase(char*, int, int, void*) { return 0; }

// Returns null and sets error when the file cannot be opened; setting is the config name that
// starts the message.
std::unique_ptr<BIO, BioFree> openFile(const std::string& setting, const std::string& path, Error& error) {
    std::unique_ptr<BIO, BioFree> file(BIO_new_file(path.c_str(), "r"));
    if (!file) {
        // Saved first, because the calls that follow may change errno.
        const int code = errno;
        ERR_clear_error();
        error = Error(setting + " " + path + ": cannot read the file (" + std::strerror(code) +
                      "): it must exist and be readable by the service's user");
    }
    return file;
}

// Gives the permission bits as at least four octal digits. The mask drops the file type: 0100640
// becomes 0640, to_chars writes "640", and one zero in front gives "0640".
std::string octal(unsigned mode) {
    char digits[8];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, mode & 07777u, 8);
    std::string text(digits, ec == std::errc() ? end : digits);
    return std::string(text.size() < 4 ? 4 - text.size() : 0, '0') + text;
}

} // namespace

// Fills the results step by step, and each failure returns at once with the owners freeing what
// was read so far. credentials is set only after the last check that can fail, but details may
// already hold dates by then, so the caller must discard it on an error.
Error readClientCertificate(const std::string& certificate, const std::string& key,
                            ClientCertificateDetails& details, std::shared_ptr<const ClientCredentials>& credentials) {
    if (key.empty())
        return Error("clientKey is empty: clientCertificate " + certificate +
                     " needs the PEM file of its private key in clientKey");
    Error error;
    auto certFile = openFile("clientCertificate", certificate, error);
    if (!certFile) return error;
    // The first certificate in the file is taken as the desk's own, so it must stand before its
    // intermediates.
    std::unique_ptr<X509, X509Free> cert(PEM_read_bio_X509(certFile.get(), nullptr, noPassPhrase, nullptr));
    if (!cert) {
        // OpenSSL's error queue belongs to the thread. An entry left here could be taken for the
        // failure of a later TLS call on the same thread.
        ERR_clear_error();
        return Error("clientCertificate " + certificate +
                     ": the file holds no PEM certificate (a block \"-----BEGIN CERTIFICATE-----\"); give the "
                     "desk's certificate, followed by its intermediate certificates, in PEM");
    }
    // The intermediates that follow it, as the library would send them.
    auto loaded = std::make_shared<ClientCredentials>();
    // loaded owns the chain from here on, so the early returns below free it with the certificates
    // already pushed.
    loaded->chain = sk_X509_new_null();
    if (!loaded->chain) return Error("clientCertificate " + certificate + ": out of memory");
    // Reads on in the same BIO from where the first certificate ended. A pushed certificate
    // belongs to the chain; one whose push failed is still ours to free.
    while (X509* next = PEM_read_bio_X509(certFile.get(), nullptr, noPassPhrase, nullptr)) {
        if (!sk_X509_push(loaded->chain, next)) {
            X509_free(next);
            return Error("clientCertificate " + certificate + ": out of memory");
        }
    }
    ERR_clear_error(); // the end of the file
    auto keyFile = openFile("clientKey", key, error);
    if (!keyFile) return error;
    // Without a callback of its own, OpenSSL would ask for the pass phrase of an encrypted key on
    // the terminal and hold up the service.
    std::unique_ptr<EVP_PKEY, KeyFree> pkey(PEM_read_bio_PrivateKey(keyFile.get(), nullptr, noPassPhrase, nullptr));
    ERR_clear_error();
    if (!pkey)
        return Error("clientKey " + key +
                     ": the file holds no unencrypted PEM private key (an encrypted key cannot be used: the "
                     "service has no one to type its pass phrase; \"openssl pkey -in KEY -out NEW\" writes it "
                     "unencrypted)");
    // Compares the public key in the certificate with that of the private key; only 1 means that
    // they match.
    if (X509_check_private_key(cert.get(), pkey.get()) != 1) {
        ERR_clear_error();
        return Error("clientKey " + key + ": the key does not belong to the certificate in clientCertificate " +
                     certificate + "; give the key the certificate was issued for");
    }
    if (!timeOf(X509_get0_notBefore(cert.get()), details.notBefore) ||
        !timeOf(X509_get0_notAfter(cert.get()), details.notAfter))
        return Error("clientCertificate " + certificate + ": the certificate's validity dates cannot be read");
    details.subject = nameText(X509_get_subject_name(cert.get()));
    details.issuer = nameText(X509_get_issuer_name(cert.get()));
    // Ownership moves to loaded, and cert and pkey are null afterwards, so every use of them must
    // stand above.
    loaded->certificate = cert.release();
    loaded->key = pkey.release();
    credentials = std::move(loaded);
    details.keyExposure.clear();
    struct stat info{};
    // A note in details, not an error: the certificate is still used. The bits for others decide
    // the wording before the group's, so 0644 reports every user and 0640 only the group. If stat
    // fails, the note stays empty.
    if (stat(key.c_str(), &info) == 0 && (info.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)))
        details.keyExposure = "mode " + octal(unsigned(info.st_mode)) +
                              ((info.st_mode & (S_IROTH | S_IWOTH)) ? ": every user of this machine may read it"
                                                                     : ": its group may read it");
    return {};
}

// Builds one text from both paths, to be compared only for equality. stat follows symbolic links,
// so pointing a link at another file changes it too.
std::string clientCertificateStamp(const std::string& certificate, const std::string& key) {
    std::string stamp;
    for (const std::string* path : {&certificate, &key}) {
        struct stat info{};
        if (path->empty()) {
            stamp += "none;";
        } else if (stat(path->c_str(), &info) != 0) {
            // A missing or unreachable file has a stamp of its own, so its loss and its return
            // each cause a new read.
            stamp += "error " + std::to_string(errno) + ";";
        } else {
            // The inode shows a file renamed into place with equal size and time, and the change
            // time shows an edit whose modification time was set back. Mode and owner are included
            // because the key's exposure depends on the mode. The commas keep 1 and 23 apart from
            // 12 and 3.
            for (long long v : {(long long)info.st_dev, (long long)info.st_ino, (long long)info.st_size,
                                (long long)info.st_mode, (long long)info.st_uid, (long long)info.st_mtim.tv_sec,
                                (long long)info.st_mtim.tv_nsec, (long long)info.st_ctim.tv_sec,
                                (long long)info.st_ctim.tv_nsec})
                stamp += std::to_string(v) + ",";
            stamp += ";";
        }
    }
    return stamp;
}

} // namespace vc::detail
