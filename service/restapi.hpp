#pragma once
// The report endpoint and the senders that post to it.
#include "error.hpp"

#include <string>

namespace vc {

// Written once by run before any task starts; read-only afterwards.
extern std::string restAPIURL;

// scheme + "://" + host + "/api/dpnetwork?clientId=" + clientID; the error is the URL
// parser's.
Error formRestAPIURL(const std::string& serverURL, const std::string& clientID, std::string& out);

} // namespace vc
