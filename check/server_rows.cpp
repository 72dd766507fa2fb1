/*
 * Checks the way to the server step by step and adds seven rows in a fixed order, from server to
 * server.health, whichever step fails. checkServer makes one probe with the service's own
 * connection settings and reads the rows for name, connection and TLS from its result. Further
 * connections are made only where that result leaves a question open: a bare TCP connection to
 * tell a hanging handshake from a dead port, and an unchecked handshake to read a refused
 * certificate. Once a step fails, the later connection steps are reported as skipped. A real
 * health report goes out only when asked for and when the probe went through.
 */
#include "checks.hpp"

#include "http.hpp"
#include "platform.hpp"
#include "reporter.hpp"
#include "url_ref.hpp"
#include "version.hpp"

#include <charconv>
#include <chrono>
#include <memory>
#include <optional>

namespace vc::check {

namespace {

// Milliseconds with one decimal, as a JSON number ("12.3").
std::string millisecondsNumber(std::chrono::microseconds t) {
    // Rounds to one decimal: 12345 microseconds are 12.345 and give "12.3". std::to_chars ignores
    // the locale, so the decimal point stays a point, as JSON needs it.
    char digits[32];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, double(t.count()) / 1000.0,
                                   std::chars_format::fixed, 1);
    return std::string(digits, ec == std::errc() ? end : digits);
}

std::string milliseconds(std::chrono::microseconds t) { return millisecondsNumber(t) + " ms"; }

std::string certificateText(const std::vector<std::string>& fields) {
    std::string out;
    // The order of the output is fixed here, not by the fields: "Issuer:X" followed by "Subject:Y"
    // gives "Subject: Y; Issuer: X". The first field with a name wins, a name that is not found is
    // passed over, and no match at all gives an empty text.
    for (const char* name : {"Subject:", "Issuer:", "Start date:", "Expire date:"}) {
        for (const std::string& f : fields) {
            if (!f.starts_with(name)) continue;
            std::string value = f.substr(std::string_view(name).size());
            out += (out.empty() ? "" : "; ") + std::string(name) + " " + value;
            break;
        }
    }
    return out;
}

// A TCP connection alone (no TLS) to the URL's host and port, with the service's client.
HttpProbeResult tcpProbe(const UrlReference& url) {
    // An IPv6 address has colons of its own, so the search for the port's colon starts at the
    // closing bracket: "[::1]" has no port, "[::1]:8443" has one. A host without brackets is
    // searched from its start.
    const bool hasPort = url.host.find(':', url.host.rfind(']') == std::string::npos ? 0 : url.host.rfind(']')) !=
                         std::string::npos;
    HttpPost plain;
    // The https default port must be written out here, since a plain http URL without a port would
    // go to port 80.
    plain.url = "http://" + url.host + (hasPort ? "" : ":443") + "/";
    plain.tls = false;
    return httpProbe(plain);
}

} // namespace

namespace {

// The server rows after `from` (server.proxy .. server.health), skipped for this reason.
void skipFrom(const char* from, const std::string& why, std::vector<Row>& rows) {
    static constexpr const char* kIds[] = {"server.proxy", "server.resolve", "server.connect", "server.tls",
                                           "server.certificate", "server.health"};
    bool on = false;
    for (const char* id : kIds) {
        // Once the row named by `from` is reached, on stays true for the rest. A name that is not
        // in kIds would add no row at all.
        on = on || std::string_view(id) == from;
        if (on) rows.push_back({id, Status::Skipped, why, ""});
    }
}

// The fix for an HTTP error answer to a health report. The service posts to the fixed path
// /api/dpnetwork on serverURL's scheme, host and port; serverURL's own path plays no part.
std::string errorAnswerFix(long status, const ConfigFindings& config) {
    // Single codes are tested before the ranges. What is left at the end is, for instance, a 400,
    // or a redirect answer that was not followed.
    if (status == 404 || status == 405)
        return "the server at this address has no report endpoint /api/dpnetwork: check serverURL's host and "
               "port (its path is ignored) with the server's administrator";
    if (status == 401 || status == 403)
        return "the server refuses this workstation (the service sends no credentials): ask the server's "
               "administrator to admit clientID \"" + config.conf.clientID + "\"";
    if (status >= 500)
        return "the server failed on the report: ask the server's administrator to look at its log; the "
               "service posts every message this way and does not send it again";
    return "the server refused the report: ask the server's administrator why; the service posts every "
           "message this way and does not send it again";
}

} // namespace

// Takes address and certificate settings from the configuration, so that the probe connects as the
// service does. The caller passes tls, which must fit the scheme of the endpoint.
HttpPost serverProbeRequest(const ConfigFindings& config, bool tls) {
    HttpPost request;
    request.url = config.endpoint;
    request.tls = tls;
    request.checkCertificate = config.conf.checkCertificate;
    request.clientCertificate = config.conf.clientCertificate;
    request.clientKey = config.conf.clientKey;
    return request;
}

void checkServer(const ConfigFindings& config, bool sendHealth, std::vector<Row>& rows) {
    // Tested first, because the endpoint says nothing when the file could not be read. That case
    // is Skipped, while a readable file without a usable address is an Error of its own.
    if (!config.loaded) {
        rows.push_back({"server", Status::Skipped, "not tried: the configuration file cannot be read", ""});
        return skipFrom("server.proxy", "not tried: the configuration file cannot be read", rows);
    }
    if (config.endpoint.empty()) {
        rows.push_back({"server", Status::Error, "not tried: there is no usable serverURL",
                        "correct serverURL (see config.global.serverURL)"});
        return skipFrom("server.proxy", "not tried: there is no usable serverURL", rows);
    }
    rows.push_back({"server", Status::Ok, "the service posts its reports to " + config.endpoint, ""});
    const bool tls = endpointScheme(config.endpoint) == EndpointScheme::Tls;
    UrlReference url;
    parseUrlReference(config.endpoint, url);

    // Collects the names of the variables only; their values stay out of the row. A variable that
    // is set but empty does not count.
    std::string proxies;
    for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"})
        if (auto v = platform::environmentValue(name); v && !v->empty()) proxies += (proxies.empty() ? "" : ", ") + std::string(name);
    rows.push_back({"server.proxy", Status::Ok,
                    "none: the service always connects directly" +
                        (proxies.empty() ? std::string()
                                         : " (it ignores " + proxies + " set in this environment)"),
                    ""});

    const HttpPost request = serverProbeRequest(config, tls);
    // One request serves several rows: failedStep tells where it stopped, and Step::None that it
    // went through. The tests below follow the order of the steps, so each row may rely on the
    // ones before it.
    const HttpProbeResult probe = httpProbe(request);
    using Step = HttpProbeResult::Step;
    const std::string notAsked = "not asked: -send-health posts one real health report";
    // The rows after a failed step; the health report, when asked for, failed with it.
    auto notTried = [&](const char* from, const char* failed) {
        const std::string why = std::string("not tried: ") + failed + " failed";
        static constexpr const char* kIds[] = {"server.connect", "server.tls", "server.certificate"};
        bool on = false;
        for (const char* id : kIds) {
            on = on || std::string_view(id) == from;
            if (on) rows.push_back({id, Status::Skipped, why, ""});
        }
        if (sendHealth)
            rows.push_back({"server.health", Status::Error, std::string("not sent: ") + failed + " failed",
                            std::string("mend ") + failed + " first"});
        else
            rows.push_back({"server.health", Status::Skipped, notAsked, ""});
    };

    if (probe.failedStep == Step::Resolve) {
        rows.push_back({"server.resolve", Status::Error, url.host + ": " + probe.failure.message(),
                        "check the host name in serverURL and this machine's DNS settings"});
        return notTried("server.connect", "server.resolve");
    }
    rows.push_back({"server.resolve", Status::Ok,
                    url.host + (probe.address.empty() ? " resolved" : " is " + probe.address) + " (" +
                        milliseconds(probe.resolved) + ")",
                    ""});
    // The time is given again as a bare JSON number, so that a tool need not take it out of the
    // text.
    rows.back().members = {{"ms", millisecondsNumber(probe.resolved)}};
    // On https the TLS library's probe may end before it shows the TCP connection (a handshake
    // that never ends looks like a connection that never ends; a failed handshake gives no
    // address): a TCP connection alone tells the two layers apart.
    std::optional<HttpProbeResult> tcp;
    // Stays empty on http, and also when the probe got past the connection and gave an address; no
    // extra connection is made then.
    if (tls && (probe.failedStep == Step::Connect || probe.address.empty())) tcp = tcpProbe(url);
    // True only when the full probe stuck at connecting while TCP alone came through. If the TCP
    // probe fails as well, the port really cannot be reached, and the row for a failed connection
    // follows.
    const bool handshakeHung = tcp && probe.failedStep == Step::Connect && tcp->failedStep == Step::None;
    if (probe.failedStep == Step::Connect && !handshakeHung) {
        rows.push_back({"server.connect", Status::Error, probe.failure.message(),
                        "check that the server runs and that no firewall between blocks the port"});
        return notTried("server.tls", "server.connect");
    }
    const std::string address = probe.address.empty() && tcp ? tcp->address : probe.address;
    // After a hanging handshake the time comes from the TCP probe, the one whose connection was
    // completed.
    const std::chrono::microseconds connected = handshakeHung ? tcp->connected : probe.connected;
    Row connect{"server.connect", Status::Ok,
                "TCP connection to " + (address.empty() ? url.host : address) + " (" + milliseconds(connected) + ")",
                ""};
    connect.members = {{"ms", millisecondsNumber(connected)}};
    if (!address.empty()) connect.members.push_back({"address", jsonText(address)});
    rows.push_back(std::move(connect));
    // Ends the check here: no second handshake is tried for the certificate's details, unlike
    // after a refused one below, since this server does not finish its handshakes.
    if (handshakeHung) {
        rows.push_back({"server.tls", Status::Error,
                        "the server accepts TCP connections, but the TLS handshake did not end: " +
                            probe.failure.message(),
                        "check that the server serves https on this port (not another service on it) and "
                        "that nothing between (a proxy, a packet filter) holds the handshake"});
        rows.push_back({"server.certificate", Status::Skipped, "not tried: server.tls failed", ""});
        if (sendHealth)
            rows.push_back({"server.health", Status::Error, "not sent: server.tls failed", "mend server.tls first"});
        else
            rows.push_back({"server.health", Status::Skipped, notAsked, ""});
        return;
    }
    if (tls) {
        if (probe.failedStep == Step::Tls) {
            // "wrong version number" is OpenSSL's wording when the first bytes of the answer are
            // not a TLS record, as with a plain HTTP server. A failure worded otherwise gets the
            // advice on certificates.
            const bool plainHttp = probe.failure.message().find("wrong version number") != std::string::npos;
            rows.push_back({"server.tls", Status::Error,
                            "the TLS handshake (TLS 1.2 or newer, certificate checked) failed: " +
                                probe.failure.message() +
                                (plainHttp ? " (the server answered in plain HTTP)" : ""),
                            plainHttp ? "the server speaks http on this port: write serverURL with the "
                                        "server's https port, or make the server serve https here"
                                      : "give the server a certificate for " + url.host +
                                            " from a CA this machine trusts (or add its root to the "
                                            "machine's trusted roots)"});
        } else if (!request.checkCertificate) {
            // A Warning even though the handshake worked: without the check, nothing shows that
            // the certificate belongs to this host.
            rows.push_back({"server.tls", Status::Warning,
                            "TLS 1.2 or newer without checking the certificate (checkCertificate = "
                            "false) (" + milliseconds(probe.handshaken) + ")",
                            "set checkCertificate = true once the certificate is trusted"});
        } else {
            rows.push_back({"server.tls", Status::Ok,
                            "TLS 1.2 or newer; the certificate chains to a root this machine trusts and "
                            "names " + url.host + " (" + milliseconds(probe.handshaken) + ")",
                            ""});
        }
        // rows.back() is still the TLS row, whichever branch added it, so this must stay ahead of
        // the certificate row. A failed handshake gets no time.
        if (probe.failedStep == Step::None) rows.back().members = {{"ms", millisecondsNumber(probe.handshaken)}};
        // The certificate's details: from a second handshake without the checks when the first
        // one refused it.
        std::vector<std::string> fields = probe.certificate;
        // Only the certificate is taken from this second probe; the TLS row keeps its Error. The
        // copy changes nothing but the check, so a client certificate is still presented. If this
        // handshake fails too, the fields may stay empty and the row says that there are no
        // details.
        if (probe.failedStep == Step::Tls) {
            HttpPost unchecked = request;
            unchecked.checkCertificate = false;
            fields = httpProbe(unchecked).certificate;
        }
        std::string text = certificateText(fields);
        rows.push_back({"server.certificate", Status::Ok,
                        text.empty() ? "the TLS library gave no details of the certificate" : text, ""});
        // rows.back() must be the certificate row added just before; another row pushed in between
        // would be handed over in its place.
        checkCertificateExpiry(fields, std::chrono::system_clock::now(), rows.back());
    } else {
        rows.push_back({"server.tls", Status::Skipped, "not used: serverURL is http:// (no TLS)", ""});
        rows.push_back({"server.certificate", Status::Skipped, "not used: serverURL is http:// (no TLS)", ""});
    }

    if (!sendHealth) return rows.push_back({"server.health", Status::Skipped, notAsked, ""});
    // Reached after a failed handshake, which does not return early because the certificate row
    // still had to be made.
    if (probe.failedStep != Step::None)
        return rows.push_back({"server.health", Status::Error, "not sent: server.tls failed", "mend server.tls first"});
    // The service's own reporter and poster: the same request, headers and redirect rules.
    const Reporter reporter(config.endpoint, config.conf.checkCertificate, kUserAgent,
                            std::make_shared<const ClientCertificate>(config.conf.clientCertificate,
                                                                      config.conf.clientKey));
    const HealthReport report{
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()),
        "UNKNOWN", kServiceVersion};
    // The duration is taken from the steady clock, which does not jump when the system time is
    // set; the report itself carries the system time.
    const auto start = std::chrono::steady_clock::now();
    // This limit and the "within 5 s" in the text for a missing answer below must be changed
    // together.
    HttpPostResult result = reporter.postHealthReport(report, std::chrono::milliseconds(5000));
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    // Must come before the general test for a failure: a refused redirect also has its message in
    // result.failure, and would otherwise be reported as a missing answer.
    if (!result.refusedRedirect.empty()) {
        rows.push_back({"server.health", Status::Error,
                        "the health report was not sent on: " + result.failure.message(),
                        "the server must keep https: correct its redirect, or set serverURL to the "
                        "https address it should be reached at; the service refuses the same "
                        "redirect for every message"});
        return;
    }
    if (result.failure) {
        rows.push_back({"server.health", Status::Error,
                        "the connection worked (rows above), but the health report got no answer: " +
                            result.failure.message(),
                        "see in the server's log whether the report arrived all the same; the server must "
                        "answer within 5 s: the service waits no longer for any message and then logs "
                        "\"API call error: ...\""});
        return;
    }
    // Eight characters are ample for a three-digit HTTP status.
    char digits[8];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, result.status);
    std::string status(digits, ec == std::errc() ? end : digits);
    // Where the final answer came from, when the server redirected the report.
    const std::string redirected = result.redirects > 0 ? " at " + result.finalUrl + " (redirected)" : "";
    // Any 2xx answer counts as accepted, 204 as well as 200. Every other status is an Error, with
    // the fix chosen by errorAnswerFix.
    if (result.status >= 200 && result.status < 300)
        rows.push_back({"server.health", Status::Ok,
                        "one health report sent; the server answered HTTP " + status + redirected + " (" +
                            milliseconds(took) + ")",
                        ""});
    else
        rows.push_back({"server.health", Status::Error,
                        "one health report sent; the server answered HTTP " + status + redirected,
                        errorAnswerFix(result.status, config)});
    // Applies to whichever of the two rows was just added, so a refused report also carries its
    // time and status.
    rows.back().members = {{"ms", millisecondsNumber(took)}, {"httpStatus", status}};
}

} // namespace vc::check
