/*
 * Reduces a server URL to scheme and host and builds the report address on that origin, so a path
 * or query in the URL does not reach the endpoint.
 */
#include "endpoint.hpp"

#include "percent.hpp"

namespace vc {

EndpointScheme endpointScheme(std::string_view url) {
    if (url.size() >= 7 && url.substr(0, 7) == "http://") return EndpointScheme::Plain;
    if (url.size() >= 8 && url.substr(0, 8) == "https://") return EndpointScheme::Tls;
    return EndpointScheme::Unsupported;
}

Error readServerURL(std::string_view serverURL, ServerAddress& out) {
    UrlReference parts;
    if (Error err = parseUrlReference(serverURL, parts)) return err;
    std::string origin = parts.scheme + "://" + parts.host;
    // Has to come before the assignment below, which moves origin away and would leave an
    // unspecified text to test.
    EndpointScheme scheme = endpointScheme(origin);
    out = {std::move(parts), std::move(origin), scheme};
    return {};
}

Error formEndpoint(const std::string& serverURL, const std::string& clientID, std::string& out) {
    ServerAddress server;
    if (Error err = readServerURL(serverURL, server)) return err;
    out = server.origin + "/api/dpnetwork?clientId=" + percentEncode(clientID);
    return {};
}

} // namespace vc
