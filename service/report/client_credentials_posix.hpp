#pragma once
// The desk's certificate, its intermediates and its key as OpenSSL read them from the PEM files
// once, kept for every handshake until the files change (each SSL_CTX takes a reference).
#include "http.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace vc {

struct ClientCredentials {
    X509* certificate = nullptr;
    STACK_OF(X509)* chain = nullptr; // the intermediates that follow it in the file
    EVP_PKEY* key = nullptr;

    ClientCredentials() = default;
    ClientCredentials(const ClientCredentials&) = delete;
    ClientCredentials& operator=(const ClientCredentials&) = delete;
    ~ClientCredentials() {
        X509_free(certificate);
        sk_X509_pop_free(chain, X509_free);
        EVP_PKEY_free(key);
    }
};

} // namespace vc
