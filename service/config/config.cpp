#include "config.hpp"

#include "ini.hpp"
#include "log.hpp"
#include "process.hpp"

namespace vc {

tConf conf;

namespace {

void readText(const IniFile& ini, const char* section, const char* key, std::string& field) {
    auto v = ini.value(section, key);
    if (v && !v->empty()) field = *v;
}

void readBool(const IniFile& ini, const char* section, const char* key, bool& field) {
    auto v = ini.value(section, key);
    if (!v) return;
    if (auto b = parseIniBool(*v)) field = *b;
}

} // namespace

Error loadConfig(const std::string& path, tConf& c) {
    IniFile ini;
    if (Error err = ini.load(path)) return err;
    readText(ini, "global", "serverURL", c.ServerURL);
    readText(ini, "global", "clientID", c.ClientID);
    readBool(ini, "global", "checkCertificate", c.CheckCertificate);
    readBool(ini, "desko", "enabled", c.Desko.Enabled);
    readBool(ini, "codeReader", "enabled", c.CodeReader.Enabled);
    readText(ini, "codeReader", "port", c.CodeReader.Port);
    readBool(ini, "irtemp", "enabled", c.Irtemp.Enabled);
    readText(ini, "irtemp", "port", c.Irtemp.Port);
    return {};
}

void tConf::Load(const std::string& path) {
    if (Error err = loadConfig(path, *this)) {
        logError("Can not read config file:", err);
        exitProcess(1);
    }
}

} // namespace vc
