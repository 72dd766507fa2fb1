#include "endpoint.hpp"

#include "percent.hpp"
#include "url_ref.hpp"

namespace vc {

Error formEndpoint(const std::string& serverURL, const std::string& clientID, std::string& out) {
    std::string origin;
    if (Error err = serverOrigin(serverURL, origin)) return err;
    out = origin + "/api/dpnetwork?clientId=" + percentEncode(clientID);
    return {};
}

} // namespace vc
