#pragma once
// config/ owns the configuration record read from config.ini and the service's name and
// version (version.hpp). It may use log/ and common/.
//
// The process-wide configuration record, filled once from config.ini.
#include "error.hpp"

#include <string>
#include <vector>

namespace vc {

struct tConfDesko {
    bool Enabled = false;
};
struct tConfCodeReader {
    bool Enabled = false;
    std::string Port;
};
struct tConfIrtemp {
    bool Enabled = false;
    std::string Port;
};

struct tConf {
    std::string ServerURL;
    std::string ClientID;
    bool CheckCertificate = true;
    tConfDesko Desko;
    tConfCodeReader CodeReader;
    tConfIrtemp Irtemp;

    // Reads the file into this record. On failure logs "Can not read config file:" with the
    // reason and ends the process with exit code 1.
    void Load(const std::string& path);
};

// One setting of config.ini: its section and key, as the file spells them.
struct SettingName {
    std::string section;
    std::string key;
    bool operator==(const SettingName&) const = default;
};

// Every setting the service reads, in the order it reads them.
const std::vector<SettingName>& configSettings();

// Reads the file into conf; the error is the reason alone. Fields the file does not supply
// with a usable value keep their defaults. fromFile, when given, receives the settings whose
// value came from the file.
Error loadConfig(const std::string& path, tConf& conf, std::vector<SettingName>* fromFile = nullptr);

// Written once by run before any task starts; read-only afterwards.
extern tConf conf;

} // namespace vc
