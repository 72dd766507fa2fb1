#pragma once
// config.ini's serverURL as the service takes it, and the report endpoint it posts every message
// to, formed from serverURL and clientID. readServerURL is the one rule for a serverURL: the
// service applies it at start and does not start when it fails; the launcher, the workstation
// check and the installer's helper apply the same function, so that what they accept the
// service starts with.
#include "error.hpp"
#include "url_ref.hpp"

#include <string>
#include <string_view>

namespace vc {

// The scheme test on an endpoint, byte for byte and case-sensitive: "http://" goes out
// without TLS settings, "https://" with them, anything else is not sent (the service runs
// and logs that the address does not begin with http:// or https://).
enum class EndpointScheme { Plain, Tls, Unsupported };
EndpointScheme endpointScheme(std::string_view url);

// What the service makes of a serverURL.
struct ServerAddress {
    UrlReference parts;    // as the URL parser reads it
    std::string origin;    // "<scheme>://<host>", the host with its port when one is given
    EndpointScheme scheme; // endpointScheme of origin: what the reporter does with it
};

// Reads serverURL as the service does at start. The error is the URL parser's
// (parseUrlReference), for example
//   parse "http://a:b": invalid port ":b" after host
// and the service ends at its start with it; out is left as it was.
Error readServerURL(std::string_view serverURL, ServerAddress& out);

// origin + "/api/dpnetwork?clientId=" + clientID percent-encoded (percentEncode), so that a
// server decoding its query gets the configured text; the error is readServerURL's, and out
// is left as it was.
Error formEndpoint(const std::string& serverURL, const std::string& clientID, std::string& out);

} // namespace vc
