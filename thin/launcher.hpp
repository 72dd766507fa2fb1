#pragma once
// What the launcher reads from the configuration and the front-end address it builds.
#include "error.hpp"
#include "ini.hpp"

#include <string>

namespace vc::thin {

// The two keys of section global the launcher uses; a missing key or section leaves a
// field empty.
struct LauncherConfig {
    std::string serverURL;
    std::string clientID;
};

LauncherConfig readLauncherConfig(const IniFile& ini);

// The web front-end address for this workstation: "<scheme>://<host[:port]>/#/?clientID=<id>"
// with the scheme lower-cased by the URL parser and the client id percent-encoded (percentEncode). Path, query,
// fragment and user information of serverURL are dropped. Fails where the service does not
// start (readServerURL), with its error.
Error frontEndAddress(const LauncherConfig& config, std::string& address);

} // namespace vc::thin
