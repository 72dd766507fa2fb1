#include "config.hpp"

#include "ini.hpp"
#include "log.hpp"
#include "process.hpp"

namespace vc {

tConf conf;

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

Error loadConfig(const std::string& path, tConf& c, std::vector<SettingName>* fromFile) {
    IniFile ini;
    if (Error err = ini.load(path)) return err;
    Reader read{ini, fromFile};
    read.text("global", "serverURL", c.ServerURL);
    read.text("global", "clientID", c.ClientID);
    read.flag("global", "checkCertificate", c.CheckCertificate);
    read.flag("desko", "enabled", c.Desko.Enabled);
    read.flag("codeReader", "enabled", c.CodeReader.Enabled);
    read.text("codeReader", "port", c.CodeReader.Port);
    read.flag("irtemp", "enabled", c.Irtemp.Enabled);
    read.text("irtemp", "port", c.Irtemp.Port);
    return {};
}

void tConf::Load(const std::string& path) {
    if (Error err = loadConfig(path, *this)) {
        logError("Can not read config file:", err);
        exitProcess(1);
    }
}

} // namespace vc
