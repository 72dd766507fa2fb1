#include "launcher.hpp"

#include "urlref.hpp"

namespace vc::thin {

LauncherConfig readLauncherConfig(const IniFile& ini) {
    LauncherConfig config;
    if (auto v = ini.value("global", "serverURL")) config.ServerURL = *v;
    if (auto v = ini.value("global", "clientID")) config.ClientID = *v;
    return config;
}

Error frontEndAddress(const LauncherConfig& config, std::string& address) {
    UrlReference url;
    if (Error err = parseUrlReference(config.ServerURL, url)) return err;
    address = url.scheme + "://" + url.host + "/#/?clientID=" + config.ClientID;
    return {};
}

} // namespace vc::thin
