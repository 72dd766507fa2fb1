#pragma once
// report/ owns what goes to the server: the reporter that posts to the endpoint (formed by
// common/'s formEndpoint), the message bodies and their JSON (json.hpp), the HTTP client and the
// health task. It may use log/, common/ and desko/'s document record.
//
// The reporter: the one object every task hands its messages to.
#include "client_certificate.hpp"
#include "desko.hpp"
#include "endpoint.hpp"
#include "error.hpp"
#include "http.hpp"
#include "json.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace vc {


// What a part of the service takes from outside, replaceable in tests. Every seam of the
// service has this shape: a struct named after its user, <Thing>Deps, of std::function members
// (and plain values such as intervals) whose defaults are the real implementations, handed by
// value to the constructor or function that uses it; nothing process-wide is overridden.
struct ReporterDeps {
    HttpPoster post = httpPost; // one POST
};

// Posts every message of the service to one endpoint, with one certificate rule. Built once
// where the program starts and handed to every task; safe to use from several tasks at once
// (each message has its own HTTP client and connection).
class Reporter {
public:
    // endpoint as formEndpoint forms it; checkCertificate is config.ini's rule for an https
    // endpoint; userAgent goes with every request (kUserAgent).
    Reporter(std::string endpoint, bool checkCertificate, std::string userAgent, ReporterDeps deps = {});
    // The same with the desk's certificate (clientCertificate, clientKey), which every request
    // presents when the server asks for one. While it cannot be used (not found, unreadable,
    // a key of another certificate, expired) no message is posted: each is logged as a failed
    // POST with the certificate's error and dropped.
    Reporter(std::string endpoint, bool checkCertificate, std::string userAgent,
             std::shared_ptr<const ClientCertificate> clientCertificate, ReporterDeps deps = {});

    // One POST each, synchronous, at most about 5 s. No answer, and an answer with a 4xx or
    // 5xx status, is logged; either way the message is not sent again.
    void sendDocument(const desko::IcaoDocument& document) const;
    void sendTemperature(const TemperatureBody& reading) const;
    void sendCode(const std::string& code) const;
    // The health report (to the endpoint with "&healthcheck=true"), bounded by timeout. False
    // when the endpoint's scheme is not accepted: nothing was sent, and nothing ever will be.
    bool sendHealthReport(const HealthReport& report, std::chrono::milliseconds timeout) const;

    // The health report's POST alone, for an endpoint whose scheme is accepted: the request
    // sendHealthReport makes, through the same poster, with nothing logged.
    HttpPostResult postHealthReport(const HealthReport& report, std::chrono::milliseconds timeout) const;

    // The request of a health report, as sendHealthReport hands it to the poster for an
    // endpoint whose scheme is accepted.
    HttpPost healthReportRequest(const HealthReport& report, std::chrono::milliseconds timeout) const;

    // What one kind of message logs: when the endpoint's scheme is not accepted, before the
    // HTTP client's text when its POST fails, and its name in the line about an error answer.
    struct SendLog {
        std::string_view schemeRejected;
        std::string_view failurePrefix;
        std::string_view kind;
    };

private:
    HttpPost request(std::string_view querySuffix, std::string body,
                     std::chrono::milliseconds timeout) const;
    bool send(const HttpPost& request, const SendLog& log) const;
    HttpPostResult post(const HttpPost& request) const;

    std::string endpoint_;
    bool checkCertificate_;
    std::string userAgent_;
    std::shared_ptr<const ClientCertificate> clientCertificate_;
    ReporterDeps deps_;
};

} // namespace vc
