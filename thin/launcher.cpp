#include "launcher.hpp"

#include "endpoint.hpp"
#include "percent.hpp"

namespace vc::thin {

LauncherConfig readLauncherConfig(const IniFile& ini) {
    LauncherConfig config;
    if (auto v = ini.value("global", "serverURL")) config.serverURL = *v;
    if (auto v = ini.value("global", "clientID")) config.clientID = *v;
    return config;
}

Error frontEndAddress(const LauncherConfig& config, std::string& address) {
    ServerAddress server;
    if (Error err = readServerURL(config.serverURL, server)) return err;
    address = server.origin + "/#/?clientID=" + percentEncode(config.clientID);
    return {};
}

} // namespace vc::thin
