#pragma once
// config/ owns the configuration record read from config.ini and the service's name and
// version (version.hpp). It may use log/ and common/.
//
// The configuration record, filled once from config.ini into a value the program owns.
#include "error.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace vc {

// One record per device; the members of Config keep config.ini's section names.
struct DocumentReaderConfig {
    bool enabled = false;
};
struct CodeReaderConfig {
    bool enabled = false;
    std::string port;
};
struct ThermometerConfig {
    bool enabled = false;
    std::string port;
};

struct Config {
    std::string serverURL;
    std::string clientID;
    bool checkCertificate = true;
    // The desk's own certificate for servers that ask for one: Windows, the machine store's
    // entry (LocalMachine\My\<SHA-1 thumbprint>); Linux, a PEM file with the certificate and
    // its intermediates, and clientKey the PEM file of its key. Empty: none.
    std::string clientCertificate;
    std::string clientKey;
    DocumentReaderConfig desko;
    CodeReaderConfig codeReader;
    ThermometerConfig irtemp;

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

// How the service takes a setting's value from the file.
enum class SettingKind {
    Text, // any value but an empty one, which keeps the default
    Port, // a serial port's name, taken as Text; the section's `enabled` flag turns it on
    Flag, // true or false in any spelling parseIniBool knows; another value keeps the default
};

// One setting the service reads: where config.ini has it, the kind of its value, the field of
// the record it fills (text for Text and Port, flag for Flag), and the name the installer's
// helper sets it by (empty: the installer does not set it). Its default is the record's own
// (settingText of a default Config).
struct ConfigSetting : SettingName {
    SettingKind kind;
    std::string installerName;
    std::string* (*text)(Config&);
    bool* (*flag)(Config&);
};

// Every setting the service reads, in the order it reads them: the one list of config.ini's
// sections and keys, read by the service's loader, the workstation check and the installer's
// helper.
const std::vector<ConfigSetting>& configSettings();

// The setting of that section and key, or nullptr.
const ConfigSetting* findSetting(std::string_view section, std::string_view key);

// The setting's value in config as config.ini writes it: the text, or "true"/"false".
std::string settingText(const Config& config, const ConfigSetting& setting);

// Reads the file into config; the error is the reason alone. Fields the file does not supply
// with a usable value keep their defaults. fromFile, when given, receives the settings whose
// value came from the file.
Error loadConfig(const std::string& path, Config& config, std::vector<SettingName>* fromFile = nullptr);

} // namespace vc
