#pragma once
// The report endpoint the service posts every message to, formed from config.ini's serverURL and
// clientID. The service forms it at start and does not start when this fails; the workstation
// check and the installer's helper call the same function, so that what they accept the service
// starts with.
#include "error.hpp"

#include <string>

namespace vc {

// scheme + "://" + host + "/api/dpnetwork?clientId=" + clientID percent-encoded (percentEncode),
// so that a server decoding its query gets the configured text; the error is the URL parser's
// (parseUrlReference), and out is left as it was.
Error formEndpoint(const std::string& serverURL, const std::string& clientID, std::string& out);

} // namespace vc
