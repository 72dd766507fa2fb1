#include "config.hpp"

#include "ini.hpp"
#include "log.hpp"
#include "process.hpp"

namespace vc {

namespace {

struct Reader {
    const IniFile& ini;
    std::vector<SettingName>* fromFile;

    void text(const char* section, const char* key, std::string& field) {
        auto v = ini.value(section, key);
        if (v && !v->empty()) take(section, key, [&] { field = *v; });
    }
    void flag(const char* section, const char* key, bool& field) {
        auto v = ini.value(section, key);
        if (!v) return;
        if (auto b = parseIniBool(*v)) take(section, key, [&] { field = *b; });
    }
    template <typename Set> void take(const char* section, const char* key, Set set) {
        set();
        if (fromFile) fromFile->push_back({section, key});
    }
};

} // namespace

const std::vector<SettingName>& configSettings() {
    static const std::vector<SettingName> names = {
        {"global", "serverURL"},   {"global", "clientID"},  {"global", "checkCertificate"},
        {"desko", "enabled"},      {"codeReader", "enabled"}, {"codeReader", "port"},
        {"irtemp", "enabled"},     {"irtemp", "port"},
    };
    return names;
}

Error loadConfig(const std::string& path, Config& c, std::vector<SettingName>* fromFile) {
    IniFile ini;
    if (Error err = ini.load(path)) return err;
    Reader read{ini, fromFile};
    read.text("global", "serverURL", c.serverURL);
    read.text("global", "clientID", c.clientID);
    read.flag("global", "checkCertificate", c.checkCertificate);
    read.flag("desko", "enabled", c.desko.enabled);
    read.flag("codeReader", "enabled", c.codeReader.enabled);
    read.text("codeReader", "port", c.codeReader.port);
    read.flag("irtemp", "enabled", c.irtemp.enabled);
    read.text("irtemp", "port", c.irtemp.port);
    return {};
}

void Config::load(const std::string& path) {
    if (Error err = loadConfig(path, *this)) {
        logError("Can not read config file:", err);
        exitProcess(1);
    }
}

} // namespace vc
