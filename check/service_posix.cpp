/*
 * Reports on the client's systemd unit and supplies the Linux wording for service advice and the
 * host name. A unit file must be found first; without one, both service rows are still written and
 * systemctl is not asked. With one, a single systemctl call gives the text from which state,
 * process id and restart policy are picked. The unit file's own settings step in for the restart
 * policy when systemctl gave none.
 */
#include "checks.hpp"

#include "version.hpp"

#include <charconv>
#include <cstdio>
#include <unistd.h>

namespace vc::check {

namespace {

// The unit's properties "Name=value", one a line, from systemctl (bounded: at most 4 KiB).
std::string unitProperties(const std::string& unit) {
    // Error output is thrown away, so a missing systemctl just gives empty text, which
    // checkService reports as unknown.
    std::string command = "systemctl show --property=ActiveState,UnitFileState,ExecMainStatus,Restart,RestartUSec,MainPID " + unit + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string out;
    char buffer[512];
    // Full reads of 512 bytes reach the bound after eight rounds.
    while (out.size() < 4096) {
        std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe);
        if (n == 0) break;
        out.append(buffer, n);
    }
    ::pclose(pipe);
    return out;
}

// Returns what stands between "name=" and the end of the line, or empty text when the name is
// absent. The search is not tied to the start of a line, so no requested name may end in another:
// ExecMainPID would also match MainPID.
std::string property(const std::string& text, const std::string& name) {
    std::size_t at = text.find(name + "=");
    if (at == std::string::npos) return {};
    at += name.size() + 1;
    // On a last line without a newline, find gives npos and substr takes the rest.
    return text.substr(at, text.find('\n', at) - at);
}

} // namespace

// The same ids, in the same order, as checkService writes on both of its paths.
std::vector<std::string> serviceRowIds() {
    return {"service", "service.recovery"};
}

ServiceFindings checkService(const ConfigSource&, std::vector<Row>& rows) {
    ServiceFindings out;
    const std::string unit = std::string(kServiceName) + ".service";
    std::optional<ServiceUnit> file = findServiceUnit(ConfigSourceDeps{});
    if (!file) {
        rows.push_back({"service", Status::Ok,
                        "no systemd unit " + unit + " (not installed from the package; run the service in a terminal)", ""});
        rows.push_back({"service.recovery", Status::Skipped, "not checked: no systemd unit " + unit, ""});
        return out;
    }
    out.installed = true;
    std::string props = unitProperties(unit);
    std::string active = property(props, "ActiveState"), enabled = property(props, "UnitFileState");
    std::string exitStatus = property(props, "ExecMainStatus");
    out.running = active == "active";
    if (out.running) {
        const std::string pid = property(props, "MainPID");
        // Text that is not a number leaves processId as it was.
        std::from_chars(pid.data(), pid.data() + pid.size(), out.processId);
    }
    std::string found = file->path + ": " + (active.empty() ? "state unknown (systemctl gave none)" : active) +
                        ", " + (enabled.empty() ? "?" : enabled) + ", last exit status " + (exitStatus.empty() ? "?" : exitStatus);
    // A running unit still gets a warning unless it is enabled, since it may not come back after a
    // reboot.
    if (out.running && enabled == "enabled")
        rows.push_back({"service", Status::Ok, found, ""});
    else
        rows.push_back({"service", Status::Warning, found,
                        "systemctl enable --now " + unit + "; journalctl -u " + unit + " shows why it stopped"});

    // systemd's own view when it runs; else what the unit files say.
    std::string restart = property(props, "Restart"), delay = property(props, "RestartUSec");
    std::string from = "systemctl show";
    // A delay from systemctl belongs with its own policy, so it is dropped when the unit file's
    // policy is used. A file without the setting counts as "no", systemd's default.
    if (restart.empty()) {
        restart = file->settings.restart.empty() ? "no" : file->settings.restart;
        delay.clear();
        from = file->path + " and its drop-ins";
    }
    std::string text = "Restart=" + restart + (delay.empty() ? "" : ", RestartSec=" + delay) + " (" + from + ")";
    text += restart == "no" ? ": after a crash, or when it ends because config.ini cannot be read, the service stays stopped"
                            : ": systemd starts the service again when it ends that way";
    rows.push_back({"service.recovery", Status::Ok, text, ""});
    return out;
}

std::string exampleValueEffect() {
    return "the Debian package installs the service enabled but not started while config.ini holds "
           "config.example.ini's serverURL or clientID";
}

std::string startAfterSettingText() {
    return "start the service: dpkg-reconfigure valdorin-client asks for both and starts it, or after editing "
           "config.ini: systemctl restart valdorin-client";
}

std::string machineName() {
    char name[256] = {};
    // The last byte is held back and stays zero, so a name cut to fit is still terminated.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

void writeTestEvent(std::vector<Row>& rows) {
    rows.push_back({"eventlog", Status::Ok,
                    "no event log on Linux: the service logs to its journal (journalctl -u valdorin-client)", ""});
}

} // namespace vc::check
