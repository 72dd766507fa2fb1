#include "launcher.hpp"

#include "percent.hpp"
#include "url_ref.hpp"

namespace vc::thin {

LauncherConfig readLauncherConfig(const IniFile& ini) {
    LauncherConfig config;
    if (auto v = ini.value("global", "serverURL")) config.serverURL = *v;
    if (auto v = ini.value("global", "clientID")) config.clientID = *v;
    return config;
}

Error frontEndAddress(const LauncherConfig& config, std::string& address) {
    std::string origin;
    if (Error err = serverOrigin(config.serverURL, origin)) return err;
    address = origin + "/#/?clientID=" + percentEncode(config.clientID);
    return {};
}

} // namespace vc::thin
