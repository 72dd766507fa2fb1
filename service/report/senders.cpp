/*
 * Forms the report URL and posts the JSON bodies to it. Each sender encodes its record and passes
 * it to post() with its own pair of log callbacks; post() reads the globals restAPIURL and conf,
 * so both must be set before the first send. Failures end in the log, and nothing is returned to
 * the caller.
 */
#include "senders.hpp"

#include "config.hpp"
#include "http.hpp"
#include "json.hpp"
#include "log.hpp"
#include "percent.hpp"
#include "url_ref.hpp"

#include <utility>

namespace vc {

std::string restAPIURL;

Error formRestAPIURL(const std::string& serverURL, const std::string& clientID, std::string& out) {
    std::string origin;
    // On a parse error out keeps its old value.
    if (Error err = serverOrigin(serverURL, origin)) return err;
    // Encoding keeps the ID one query value: "A&B" goes out as "A%26B", where a bare & would start
    // another parameter.
    out = origin + "/api/dpnetwork?clientId=" + percentEncode(clientID);
    return {};
}

} // namespace vc

namespace vc {

EndpointScheme endpointScheme(std::string_view url) {
    if (url.size() >= 7 && url.substr(0, 7) == "http://") return EndpointScheme::Plain;
    if (url.size() >= 8 && url.substr(0, 8) == "https://") return EndpointScheme::Tls;
    return EndpointScheme::Unsupported;
}

namespace {

// What one sender logs when the endpoint's scheme is not accepted and when the POST fails.
struct SenderLog {
    // Plain function pointers, so the lambdas assigned to them cannot capture anything.
    void (*schemeRejected)();
    void (*postFailed)(const Error& failure);
};

void post(std::string body, const SenderLog& log) {
    const EndpointScheme scheme = endpointScheme(restAPIURL);
    // A restAPIURL that is still empty ends here too, before any request is built.
    if (scheme == EndpointScheme::Unsupported) {
        log.schemeRejected();
        return;
    }
    HttpPost request;
    request.url = restAPIURL;
    request.body = std::move(body);
    request.tls = scheme == EndpointScheme::Tls;
    request.checkCertificate = conf.checkCertificate;
    HttpPostResult result = httpPost(request);
    if (result.failure) {
        log.postFailed(result.failure);
        return;
    }
    if (result.closeFailure) logErrorf("Error closing response body: %s", result.closeFailure);
}

const SenderLog documentLog{
    [] { logError("REST API adress not begins with http:// nebo https://"); },
    [](const Error& failure) { logErrorf("API call error: %s", failure); },
};
const SenderLog tempLog{
    [] { logErrorf("ERROR: REST API adresa nezacina http:// nebo https://"); },
    [](const Error& failure) { logErrorf("%s", failure); },
};
const SenderLog cardLog{
    [] { logError("ERROR: REST API adresa nezacina http:// nebo https://"); },
    [](const Error& failure) { logErrorf("%s", failure); },
};

} // namespace

void sendDocumentToRestAPI(const desko::IcaoDocument& document) {
    post(json::encode(document), documentLog);
}

void sendTempToRestAPI(const TemperatureBody& reading) { post(json::encode(reading), tempLog); }

void sendCardToRestAPI(const std::string& code) {
    post(json::encode(CodeBody{code}), cardLog);
}

} // namespace vc
