#include "checks.hpp"

#include "version.hpp"

#include <cstdio>
#include <sys/stat.h>

namespace vc::check {

namespace {

// The unit's properties "Name=value", one a line, from systemctl (bounded: at most 4 KiB).
std::string unitProperties(const std::string& unit) {
    std::string command = "systemctl show --property=ActiveState,UnitFileState,ExecMainStatus " + unit + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string out;
    char buffer[512];
    while (out.size() < 4096) {
        std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe);
        if (n == 0) break;
        out.append(buffer, n);
    }
    ::pclose(pipe);
    return out;
}

std::string property(const std::string& text, const std::string& name) {
    std::size_t at = text.find(name + "=");
    if (at == std::string::npos) return {};
    at += name.size() + 1;
    return text.substr(at, text.find('\n', at) - at);
}

} // namespace

ServiceFindings checkService(std::vector<Row>& rows) {
    ServiceFindings out;
    const std::string unit = std::string(kServiceName) + ".service";
    struct stat st {};
    bool installed = false;
    for (const char* dir : {"/lib/systemd/system/", "/usr/lib/systemd/system/", "/etc/systemd/system/"})
        installed = installed || ::stat((dir + unit).c_str(), &st) == 0;
    if (!installed) {
        rows.push_back({"service", Status::Ok,
                        "no systemd unit " + unit + " (not installed from the package; run the service in a terminal)", ""});
        return out;
    }
    std::string props = unitProperties(unit);
    std::string active = property(props, "ActiveState"), enabled = property(props, "UnitFileState");
    std::string exitStatus = property(props, "ExecMainStatus");
    out.running = active == "active";
    std::string found = unit + ": " + (active.empty() ? "state unknown (systemctl gave none)" : active) +
                        ", " + (enabled.empty() ? "?" : enabled) + ", last exit status " + (exitStatus.empty() ? "?" : exitStatus);
    if (out.running && enabled == "enabled")
        rows.push_back({"service", Status::Ok, found, ""});
    else
        rows.push_back({"service", Status::Warning, found,
                        "systemctl enable --now " + unit + "; journalctl -u " + unit + " shows why it stopped"});
    return out;
}

void writeTestEvent(std::vector<Row>& rows) {
    rows.push_back({"eventlog", Status::Ok,
                    "no event log on Linux: the service logs to its journal (journalctl -u valdorin-client)", ""});
}

} // namespace vc::check
