#pragma once
// config/ owns the configuration record read from config.ini and the service's name and
// version (version.hpp). It may use log/ and common/.
//
// The configuration record, filled once from config.ini into a value the program owns.
#include "error.hpp"

#include <string>
#include <vector>

namespace vc {

struct DeskoConfig {
    bool enabled = false;
};
struct CodeReaderConfig {
    bool enabled = false;
    std::string port;
};
struct IrtempConfig {
    bool enabled = false;
    std::string port;
};

struct Config {
    std::string serverURL;
    std::string clientID;
    bool checkCertificate = true;
    DeskoConfig desko;
    CodeReaderConfig codeReader;
    IrtempConfig irtemp;

    // Reads the file into this record. On failure logs "Can not read config file:" with the
    // reason and ends the process with exit code 1.
    void load(const std::string& path);
};

// One setting of config.ini: its section and key, as the file spells them.
struct SettingName {
    std::string section;
    std::string key;
    bool operator==(const SettingName&) const = default;
};

// Every setting the service reads, in the order it reads them.
const std::vector<SettingName>& configSettings();

// Reads the file into config; the error is the reason alone. Fields the file does not supply
// with a usable value keep their defaults. fromFile, when given, receives the settings whose
// value came from the file.
Error loadConfig(const std::string& path, Config& config, std::vector<SettingName>* fromFile = nullptr);

} // namespace vc
