#include "checks.hpp"

#include "http.hpp"
#include "platform.hpp"
#include "reporter.hpp"
#include "url_ref.hpp"
#include "version.hpp"

#include <charconv>
#include <chrono>

namespace vc::check {

namespace {

std::string milliseconds(std::chrono::microseconds t) {
    char digits[32];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, double(t.count()) / 1000.0,
                                   std::chars_format::fixed, 1);
    return std::string(digits, ec == std::errc() ? end : digits) + " ms";
}

std::string certificateText(const std::vector<std::string>& fields) {
    std::string out;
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

} // namespace

void checkServer(const ConfigFindings& config, bool sendHealth, std::vector<Row>& rows) {
    if (config.endpoint.empty()) {
        rows.push_back({"server", Status::Error, "not tried: there is no usable serverURL",
                        "correct serverURL (see config.global.serverURL)"});
        return;
    }
    const bool tls = endpointScheme(config.endpoint) == EndpointScheme::Tls;
    UrlReference url;
    parseUrlReference(config.endpoint, url);

    std::string proxies;
    for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"})
        if (auto v = platform::environmentValue(name); v && !v->empty()) proxies += (proxies.empty() ? "" : ", ") + std::string(name);
    rows.push_back({"server.proxy", Status::Ok,
                    "none: the service always connects directly" +
                        (proxies.empty() ? std::string()
                                         : " (it ignores " + proxies + " set in this environment)"),
                    ""});

    HttpPost request;
    request.url = config.endpoint;
    request.tls = tls;
    request.checkCertificate = config.conf.checkCertificate;
    const HttpProbeResult probe = httpProbe(request);
    using Step = HttpProbeResult::Step;
    const std::string notTried = "not sent: the connection failed";
    auto healthNotTried = [&] {
        if (sendHealth) rows.push_back({"server.health", Status::Error, notTried, "mend the rows above first"});
    };

    if (probe.failedStep == Step::Resolve) {
        rows.push_back({"server.resolve", Status::Error, url.host + ": " + probe.failure.message(),
                        "check the host name in serverURL and this machine's DNS settings"});
        return healthNotTried();
    }
    rows.push_back({"server.resolve", Status::Ok,
                    url.host + (probe.address.empty() ? " resolved" : " is " + probe.address) + " (" +
                        milliseconds(probe.resolved) + ")",
                    ""});
    if (probe.failedStep == Step::Connect) {
        rows.push_back({"server.connect", Status::Error, probe.failure.message(),
                        "check that the server runs and that no firewall between blocks the port"});
        return healthNotTried();
    }
    rows.push_back({"server.connect", Status::Ok,
                    "TCP connection to " + probe.address + " (" + milliseconds(probe.connected) + ")", ""});
    if (tls) {
        if (probe.failedStep == Step::Tls) {
            rows.push_back({"server.tls", Status::Error,
                            "the TLS handshake (TLS 1.2 or newer, certificate checked) failed: " +
                                probe.failure.message(),
                            "give the server a certificate for " + url.host +
                                " from a CA this machine trusts (or add its root to the machine's "
                                "trusted roots)"});
        } else if (!request.checkCertificate) {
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
        // The certificate's details: from a second handshake without the checks when the first
        // one refused it.
        std::vector<std::string> fields = probe.certificate;
        if (probe.failedStep == Step::Tls) {
            HttpPost unchecked = request;
            unchecked.checkCertificate = false;
            fields = httpProbe(unchecked).certificate;
        }
        std::string text = certificateText(fields);
        rows.push_back({"server.certificate", Status::Ok,
                        text.empty() ? "the TLS library gave no details of the certificate" : text, ""});
    }

    if (!sendHealth) return;
    if (probe.failedStep != Step::None) return healthNotTried();
    // The service's own reporter and poster: the same request, headers and redirect rules.
    const Reporter reporter(config.endpoint, config.conf.checkCertificate, kUserAgent);
    const HealthReport report{
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()),
        "UNKNOWN", kServiceVersion};
    const auto start = std::chrono::steady_clock::now();
    HttpPostResult result = reporter.postHealthReport(report, std::chrono::milliseconds(5000));
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    if (result.failure) {
        rows.push_back({"server.health", Status::Error, "the health report was not sent: " + result.failure.message(),
                        "mend the rows above first"});
        return;
    }
    char digits[8];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, result.status);
    std::string status(digits, ec == std::errc() ? end : digits);
    // Where the final answer came from, when the server redirected the report.
    const std::string redirected = result.redirects > 0 ? " at " + result.finalUrl + " (redirected)" : "";
    if (result.status >= 200 && result.status < 300)
        rows.push_back({"server.health", Status::Ok,
                        "one health report sent; the server answered HTTP " + status + redirected + " (" +
                            milliseconds(took) + ")",
                        ""});
    else
        rows.push_back({"server.health", Status::Error,
                        "one health report sent; the server answered HTTP " + status + redirected,
                        "check serverURL's path and clientID with the server's administrator"});
}

} // namespace vc::check
