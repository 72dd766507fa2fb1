#include "launcher.hpp"

#include "percent.hpp"
#include "urlref.hpp"

namespace vc::thin {

LauncherConfig readLauncherConfig(const IniFile& ini) {
    LauncherConfig config;
    if (auto v = ini.value("global", "serverURL")) config.ServerURL = *v;
    if (auto v = ini.value("global", "clientID")) config.ClientID = *v;
    return config;
}

Error frontEndAddress(const LauncherConfig& config, std::string& address) {
    std::string origin;
    if (Error err = serverOrigin(config.ServerURL, origin)) return err;
    address = origin + "/#/?clientID=" + percentEncode(config.ClientID);
    return {};
}

} // namespace vc::thin
