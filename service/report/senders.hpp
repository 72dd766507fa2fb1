#pragma once
// report/ owns what goes to the server: the endpoint and senders, the JSON bodies, the HTTP
// client and the health task. It may use config/, log/, common/ and desko/'s document record.
//
// The report endpoint and the senders that post to it.
#include "desko.hpp"
#include "error.hpp"

#include <string>
#include <string_view>

namespace vc {

// Written once by run before any task starts; read-only afterwards.
extern std::string restAPIURL;

// scheme + "://" + host + "/api/dpnetwork?clientId=" + clientID percent-encoded (percentEncode),
// so that a server decoding its query gets the configured text; the error is the URL parser's.
Error formRestAPIURL(const std::string& serverURL, const std::string& clientID, std::string& out);

// The scheme test on an endpoint, byte for byte and case-sensitive: "http://" goes out
// without TLS settings, "https://" with them, anything else is not sent.
enum class EndpointScheme { Plain, Tls, Unsupported };
EndpointScheme endpointScheme(std::string_view url);

// The body of a scanned code.
struct CodeBody {
    std::string data;
};

// The body of a temperature reading; values are texts, empty when not read.
struct TemperatureBody {
    std::string tempAmbience;
    std::string tempObject;
    std::string tempBodyCompensate;
    std::string tempBody;
};

// The senders: one POST each, synchronous, at most about 5 s; failures are logged.
void sendDocumentToRestAPI(const desko::IcaoDocument& document);
void sendTempToRestAPI(const TemperatureBody& reading);
void sendCardToRestAPI(const std::string& code);

} // namespace vc
