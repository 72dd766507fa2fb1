/*
 * Forms the report URL from the configured server and client ID; the senders have empty bodies and
 * post nothing.
 */
#include "restapi.hpp"

#include "urlref.hpp"

namespace vc {

std::string restAPIURL;

Error formRestAPIURL(const std::string& serverURL, const std::string& clientID, std::string& out) {
    UrlReference url;
    if (Error err = parseUrlReference(serverURL, url)) return err;
    out = url.scheme + "://" + url.host + "/api/dpnetwork?clientId=" + clientID;
    return {};
}

} // namespace vc

namespace vc {
// placeholders: the senders are being written
void sendDocumentToRestAPI(const desko::IcaoDocument&) {}
void sendTempToRestAPI(const tPostTemp&) {}
void sendCardToRestAPI(const std::string&) {}
} // namespace vc
