/*
 * Fills a Config from an INI file by way of one table, in which each setting carries its section,
 * key, kind and a function giving the address of its field. Loading, lookup and printing all go
 * through that table, so a new row is enough for them to handle a new setting. Config::load wraps
 * loadConfig for callers that cannot go on without a configuration.
 */
#include "config.hpp"

#include "ini.hpp"
#include "log.hpp"
#include "process.hpp"

#include <optional>

namespace vc {

const std::vector<ConfigSetting>& configSettings() {
    using K = SettingKind;
    // Each row sets the one accessor its kind calls for, flag for Flag and text for Text and Port,
    // and leaves the other nullptr. settingText and loadConfig choose by kind and call without a
    // null check, so a row whose kind and accessor disagree would crash.
    static const std::vector<ConfigSetting> settings = {
        {{"global", "serverURL"}, K::Text, "serverURL", [](Config& c) { return &c.serverURL; }, nullptr},
        {{"global", "clientID"}, K::Text, "clientID", [](Config& c) { return &c.clientID; }, nullptr},
        {{"global", "checkCertificate"}, K::Flag, "checkCertificate", nullptr,
         [](Config& c) { return &c.checkCertificate; }},
        {{"global", "clientCertificate"}, K::Text, "clientCertificate", [](Config& c) { return &c.clientCertificate; },
         nullptr},
        {{"global", "clientKey"}, K::Text, "", [](Config& c) { return &c.clientKey; }, nullptr},
        {{"desko", "enabled"}, K::Flag, "desko", nullptr, [](Config& c) { return &c.desko.enabled; }},
        {{"codeReader", "enabled"}, K::Flag, "", nullptr, [](Config& c) { return &c.codeReader.enabled; }},
        {{"codeReader", "port"}, K::Port, "codeReaderPort", [](Config& c) { return &c.codeReader.port; }, nullptr},
        {{"irtemp", "enabled"}, K::Flag, "", nullptr, [](Config& c) { return &c.irtemp.enabled; }},
        {{"irtemp", "port"}, K::Port, "irtempPort", [](Config& c) { return &c.irtemp.port; }, nullptr},
    };
    return settings;
}

const ConfigSetting* findSetting(std::string_view section, std::string_view key) {
    for (const ConfigSetting& s : configSettings())
        if (s.section == section && s.key == key) return &s;
    return nullptr;
}

std::string settingText(const Config& config, const ConfigSetting& setting) {
    Config copy = config; // the fields are reached through the non-const record
    if (setting.kind == SettingKind::Flag) return *setting.flag(copy) ? "true" : "false";
    return *setting.text(copy);
}

Error loadConfig(const std::string& path, Config& c, std::vector<SettingName>* fromFile) {
    IniFile ini;
    // A failed load returns before any field of c is touched.
    if (Error err = ini.load(path)) return err;
    for (const ConfigSetting& s : configSettings()) {
        std::optional<std::string> v = ini.value(s.section, s.key);
        if (!v) continue;
        if (s.kind == SettingKind::Flag) {
            std::optional<bool> b = parseIniBool(*v);
            // A flag that cannot be read is passed over like a missing one: no error, and no entry
            // in fromFile.
            if (!b) continue;
            *s.flag(c) = *b;
        } else {
            if (v->empty()) continue;
            *s.text(c) = *v;
        }
        // Reached only once a value was stored; the push keeps just the SettingName part of s.
        if (fromFile) fromFile->push_back(s);
    }
    return {};
}

void Config::load(const std::string& path) {
    if (Error err = loadConfig(path, *this)) {
        logError("Can not read config file:", err);
        exitProcess(1);
    }
}

} // namespace vc
