// CPU time the HTTP client spends per message: posts N messages one after another to a URL
// through the service's own client (verification on) and prints the process's user + system
// CPU time per message, in microseconds.
//
//     vc_post_cpu URL N [CERT KEY]
//
// With CERT and KEY (PEM files) every message presents that client certificate, as a desk with
// clientCertificate and clientKey does (read and checked once, as the reporter does), to a
// server that asks for one.
//
// For https with verification, the server's certificate must chain to a root of the system's
// CA bundle. One way, as root, without touching the machine's trust: a throwaway CA that signs
// the server's certificate for 127.0.0.1, a copy of /etc/ssl/certs/ca-certificates.crt with
// that CA appended, and the driver run in its own mount namespace with the copy bound over
// the bundle:
//
//     unshare -m sh -c 'mount --bind BUNDLE /etc/ssl/certs/ca-certificates.crt &&
//                       vc_post_cpu https://127.0.0.1:PORT/api/dpnetwork?clientId=bench 2000'
#include "client_certificate.hpp"
#include "http.hpp"

#include <sys/resource.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

long long cpuMicroseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto us = [](const timeval& t) { return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec; };
    return us(usage.ru_utime) + us(usage.ru_stime);
}

} // namespace

int main(int argc, char** argv) {
    int count = 0;
    if ((argc != 3 && argc != 5) || std::from_chars(argv[2], argv[2] + std::strlen(argv[2]), count).ec != std::errc{} || count < 1) {
        std::fputs("usage: vc_post_cpu URL N [CERT KEY] (posts N messages to URL, with that client certificate, "
                   "prints CPU microseconds per message)\n", stderr);
        return 2;
    }
    if (vc::Error err = vc::httpGlobalInit()) {
        std::fprintf(stderr, "cannot initialise the HTTP library: %s\n", err.message().c_str());
        return 1;
    }
    vc::HttpPost request;
    request.url = argv[1];
    request.body = R"({"data":"XP0123456789"})";
    request.tls = request.url.starts_with("https://");
    request.checkCertificate = true;
    if (argc == 5) {
        const vc::ClientCertificate certificate(argv[3], argv[4]);
        if (vc::Error err = certificate.check()) {
            std::fprintf(stderr, "%s\n", err.message().c_str());
            return 1;
        }
        request.clientCertificate = argv[3];
        request.clientKey = argv[4];
        request.clientCredentials = certificate.credentials();
    }
    // The first message is not counted: library start-up and the first read of the trust store.
    if (auto first = vc::httpPost(request); first.failure) {
        std::fprintf(stderr, "the first post failed: %s\n", first.failure.message().c_str());
        return 1;
    }
    const long long start = cpuMicroseconds();
    int failed = 0;
    for (int i = 0; i < count; ++i)
        if (vc::httpPost(request).failure) ++failed;
    const long long spent = cpuMicroseconds() - start;
    char perMessage[32];
    auto end = std::to_chars(perMessage, perMessage + sizeof perMessage, double(spent) / count,
                             std::chars_format::fixed, 1).ptr;
    std::string line = std::to_string(count) + " messages, " + std::to_string(failed) + " failed, " +
                       std::string(perMessage, end) + " us CPU per message\n";
    std::fputs(line.c_str(), stdout);
    return failed ? 1 : 0;
}
