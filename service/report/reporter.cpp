/*
 * Turns each record into a JSON POST to the one endpoint. The public senders encode their record,
 * request() builds the HttpPost, send() tests the scheme and logs the outcome, and post() applies
 * the certificate rule before it calls the injected poster. The members are set during
 * construction and only read afterwards, so the const methods share no changing state of their
 * own.
 */
#include "reporter.hpp"

#include "json.hpp"
#include "log.hpp"

#include <utility>

namespace vc {

namespace {

constexpr std::chrono::milliseconds kSendTimeout{5000};

// An empty failurePrefix, as for temperature and code, makes the failure line the error's text
// alone.
const Reporter::SendLog kDocumentLog{"REST API adress not begins with http:// nebo https://",
                                    "API call error: ", "document"};
const Reporter::SendLog kTemperatureLog{"ERROR: REST API adresa nezacina http:// nebo https://", "",
                                       "temperature"};
const Reporter::SendLog kCodeLog{"ERROR: REST API adresa nezacina http:// nebo https://", "", "code"};
const Reporter::SendLog kHealthLog{"REST API adresa nezacina http:// nebo https://",
                                  "API call error: ", "health"};

} // namespace

Reporter::Reporter(std::string endpoint, bool checkCertificate, std::string userAgent, ReporterDeps deps)
    : endpoint_(std::move(endpoint)), checkCertificate_(checkCertificate), userAgent_(std::move(userAgent)),
      deps_(std::move(deps)) {}

Reporter::Reporter(std::string endpoint, bool checkCertificate, std::string userAgent,
                   std::shared_ptr<const ClientCertificate> clientCertificate, ReporterDeps deps)
    : Reporter(std::move(endpoint), checkCertificate, std::move(userAgent), std::move(deps)) {
    // Assigned in the body because a delegating constructor cannot also initialise members; with
    // the other constructor the pointer stays null.
    clientCertificate_ = std::move(clientCertificate);
}

HttpPost Reporter::request(std::string_view querySuffix, std::string body,
                           std::chrono::milliseconds timeout) const {
    HttpPost request;
    request.url = endpoint_;
    // The suffix is appended as it stands, so "&healthcheck=true" needs an endpoint that already
    // carries a query.
    request.url += querySuffix;
    request.body = std::move(body);
    request.userAgent = userAgent_;
    request.tls = endpointScheme(endpoint_) == EndpointScheme::Tls;
    request.checkCertificate = checkCertificate_;
    if (clientCertificate_) {
        request.clientCertificate = clientCertificate_->certificate();
        request.clientKey = clientCertificate_->key();
    }
    request.timeout = timeout;
    return request;
}

// A request goes out only with a certificate that can be used now; otherwise the certificate's
// error is the POST's failure.
HttpPostResult Reporter::post(const HttpPost& request) const {
    // Without a configured certificate the request goes out unchanged.
    if (!clientCertificate_ || !clientCertificate_->configured()) return deps_.post(request);
    // The poster is not called here: the error takes the place of its failure, so send() logs it
    // like a failed connection.
    if (Error err = clientCertificate_->check()) return {err, {}};
    // The certificate and key as that check found them.
    HttpPost withCredentials = request;
    // Taken after check(), and put on a copy because the caller's request is const.
    withCredentials.clientCredentials = clientCertificate_->credentials();
    return deps_.post(withCredentials);
}

// The one path of every message: the scheme test, the POST, the log.
bool Reporter::send(const HttpPost& request, const SendLog& log) const {
    if (endpointScheme(endpoint_) == EndpointScheme::Unsupported) {
        logError(log.schemeRejected);
        return false;
    }
    HttpPostResult result = post(request);
    if (result.failure) {
        logErrorf("%s%s", log.failurePrefix, result.failure);
        return true;
    }
    // The server did not take the message. It is not sent again (nothing is kept to send),
    // but the desk says so, or a server-side fault goes unnoticed.
    if (result.status >= 400)
        logWarningf("Server answered HTTP %d to a %s message", result.status, log.kind);
    // Independent of the status: a 500 answer whose body also fails to close logs both lines.
    if (result.closeFailure) logErrorf("Error closing response body: %s", result.closeFailure);
    return true;
}

void Reporter::sendDocument(const desko::IcaoDocument& document) const {
    send(request({}, json::encode(document), kSendTimeout), kDocumentLog);
}

void Reporter::sendTemperature(const TemperatureBody& reading) const {
    send(request({}, json::encode(reading), kSendTimeout), kTemperatureLog);
}

void Reporter::sendCode(const std::string& code) const {
    send(request({}, json::encode(CodeBody{code}), kSendTimeout), kCodeLog);
}

HttpPost Reporter::healthReportRequest(const HealthReport& report,
                                       std::chrono::milliseconds timeout) const {
    return request("&healthcheck=true", json::encode(report), timeout);
}

HttpPostResult Reporter::postHealthReport(const HealthReport& report,
                                         std::chrono::milliseconds timeout) const {
    return post(healthReportRequest(report, timeout));
}

bool Reporter::sendHealthReport(const HealthReport& report, std::chrono::milliseconds timeout) const {
    // The only sender that passes send()'s result on, so its caller can tell a refused scheme from
    // a failed POST.
    return send(healthReportRequest(report, timeout), kHealthLog);
}

} // namespace vc
