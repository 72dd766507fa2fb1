#pragma once
// One JSON POST per call over a fresh HTTP client and connection.
#include "error.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vc {

// A client certificate and key already read by the platform's TLS library (ClientCertificate).
struct ClientCredentials;

struct HttpPost {
    std::string url;
    std::string body; // sent with Content-Type "application/json; charset=utf-8"
    // Endpoint set-up: plain endpoints get no TLS settings (a redirect to https verifies the
    // server whatever checkCertificate says); https endpoints verify the server's
    // certificate and name only when checkCertificate is true.
    bool tls = false;
    bool checkCertificate = true;
    // Bounds the whole exchange: name resolution, connecting, TLS, redirects, sending and
    // the wait for the final answer's header.
    std::chrono::milliseconds timeout{5000};
    std::string userAgent{}; // the User-Agent header; none when empty
    // The desk's own certificate, presented when a server asks for one (on every request,
    // since a plain endpoint may redirect to https): Windows, a store path
    // "LocalMachine\My\<thumbprint>" and no key; Linux, the PEM files of the certificate
    // and its key. Empty: none.
    std::string clientCertificate{};
    std::string clientKey{};
    // The same certificate and key as read when they were checked: each handshake takes them
    // as they are, without reading the files again. Without them the library reads the files
    // (or the store) named above.
    std::shared_ptr<const ClientCredentials> clientCredentials{};
};

// At most this many redirects are followed; every one (301, 302, 303, 307, 308) repeats the
// POST with its body, so a moved endpoint still receives the message. From an https request a
// redirect to anything but https is refused: the message never leaves the desk unencrypted.
inline constexpr long kHttpMaxRedirects = 10;

struct HttpPostResult {
    Error failure;      // no answer received; the text is the HTTP client's
    Error closeFailure; // the answer arrived but releasing it failed; the message counts as sent
    long status = 0;    // the final answer's HTTP status; 0 when none arrived
    long redirects = 0; // how many redirects were followed to reach it
    std::string finalUrl{}; // the URL that gave the final answer (the request's own without redirects)
    // An https request's redirect to a plain address, refused (failure says so too).
    std::string refusedRedirect{};
};

// Sends the POST and returns once the final answer's header has arrived (after following
// redirects) or the exchange failed. The answer's body is never read.
HttpPostResult httpPost(const HttpPost& request);

// What connecting to the server showed, step by step.
struct HttpProbeResult {
    enum class Step { None, Resolve, Connect, Tls };
    Step failedStep = Step::None; // the step that failed; None on success
    Error failure;                // the HTTP client's text
    // Time from the start to the end of each step; zero for a step not reached.
    std::chrono::microseconds resolved{0}, connected{0}, handshaken{0};
    std::string address; // the address connected to
    // The server certificate's fields as the TLS library names them ("Subject", "Issuer",
    // "Expire date", ...), "Name: value" each; empty when the library gives none.
    std::vector<std::string> certificate;
    // Whether the server asked for a client certificate in the handshake; nothing when this
    // platform's TLS library does not tell.
    std::optional<bool> certificateRequested;
    // A server that judges the client's certificate after the handshake has ended on the
    // client's side (TLS 1.3) refuses it in an alert that follows: what it said within a short
    // wait after the handshake, when it asked for a certificate (or may have); empty when it
    // said nothing.
    Error refusedAfterHandshake;
};

// Resolves, connects and (for a request with tls) completes the TLS handshake with exactly the
// settings httpPost uses for that request, then closes without sending anything.
HttpProbeResult httpProbe(const HttpPost& request);

// Something that performs a POST; the reporter takes one (ReporterDeps) so tests can stand in for it.
using HttpPoster = std::function<HttpPostResult(const HttpPost&)>;

// Prepares the HTTP library for the process; call once at start before any task posts.
Error httpGlobalInit();

} // namespace vc
