#pragma once
// Which config.ini the check reads: the one named with -config, else the one the installed
// service reads. The decision from a service's command line and a systemd unit's text is shared;
// asking the service manager or reading the unit directories is one source file per platform
// (config_source_posix.cpp, config_source_windows.cpp).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vc::check {

// The file and why it is the one.
struct ConfigSource {
    std::string path;   // absolute
    std::string reason; // for people: "named with -config", "the file ... names with -config", ...
};

// The configuration file a program started with this command line (the program's absolute
// path first) reads, as the service's option parser sees it: the value of -config (a relative
// one taken from the program's folder), else config.ini beside the program. Nothing when the
// command line holds no program or the service would refuse it (the service then does not run).
std::optional<std::string> configOfCommandLine(const std::vector<std::string>& commandLine);

// What a systemd unit and its drop-ins say about the service.
struct UnitSettings {
    std::vector<std::string> execStart; // the last ExecStart= as words; empty when none is left
    std::string restart;                // Restart= as written; empty when not set (systemd's "no")
};

// Applies one unit file's text (a unit or a drop-in, read in systemd's order) to settings:
// only the [Service] section; an empty ExecStart= or Restart= resets it.
void applyUnitText(std::string_view text, UnitSettings& settings);

// The words of an ExecStart= value as systemd splits them: blanks separate words, double and
// single quotes group, a backslash escapes the next character; the prefixes -, @, :, +, ! of
// the program are dropped.
std::vector<std::string> splitExecStart(std::string_view value);

// The places the search looks in; the defaults are the real ones of this platform.
struct ConfigSourceDeps {
    // Linux: systemd's unit folders, highest priority first; each may hold valdorin-client.service
    // and valdorin-client.service.d/*.conf.
    std::vector<std::string> unitDirectories = {"/etc/systemd/system", "/run/systemd/system",
                                                "/usr/local/lib/systemd/system", "/usr/lib/systemd/system",
                                                "/lib/systemd/system"};
    // Linux: where the Debian package puts the configuration.
    std::string packageConfig = "/etc/valdorin-client/config.ini";
    // The check's own folder (absolute): the last resort, config.ini there.
    std::string checkDirectory;
};

// The installed service's unit and what it says (Linux); nothing when no unit folder holds one
// with an ExecStart=. path is the unit file itself.
struct ServiceUnit {
    std::string path;
    UnitSettings settings;
};
std::optional<ServiceUnit> findServiceUnit(const ConfigSourceDeps& deps);

// The configuration the installed service reads. Windows: the -config of the command line the
// service manager holds for the service, else config.ini beside its program; when no service is
// registered, config.ini in checkDirectory. Linux: the unit's -config, else config.ini beside
// the unit's program; without a unit the package's file when it exists, else config.ini in
// checkDirectory.
ConfigSource findServiceConfig(const ConfigSourceDeps& deps);

// The path made absolute against the current folder, with "." and ".." parts resolved.
std::string absolutePath(const std::string& path);
// Whether a path names its place without the current folder (Windows: a drive or a network
// path; elsewhere: from "/").
bool isAbsolutePath(const std::string& path);

} // namespace vc::check
