#pragma once
// config/ owns the configuration record read from config.ini and the service's name and
// version (version.hpp). It may use log/ and common/.
//
// The process-wide configuration record, filled once from config.ini.
#include "error.hpp"

#include <string>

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

// Reads the file into conf; the error is the reason alone. Fields the file does not supply
// with a usable value keep their defaults.
Error loadConfig(const std::string& path, tConf& conf);

// Written once by run before any task starts; read-only afterwards.
extern tConf conf;

} // namespace vc
