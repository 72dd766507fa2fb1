/*
 * Finds the configuration of the installed service where systemd is in use. findServiceUnit looks
 * for the unit, reads it and lays its drop-ins over it through applyUnitText; findServiceConfig
 * asks configOfCommandLine what the resulting command would read. When that gives nothing, it
 * falls back to the package's file and then to the folder of the check, and states the reason with
 * the path in each case.
 */
#include "config_source.hpp"

#include "platform.hpp"
#include "version.hpp"

#include <filesystem>
#include <map>
#include <sys/stat.h>

namespace vc::check {

namespace fs = std::filesystem;

std::string absolutePath(const std::string& path) {
    std::error_code ec;
    fs::path full = fs::absolute(path, ec);
    // With an error code in place of an exception, a failure, such as a current folder that no
    // longer exists, gives the path back unchanged.
    if (ec) return path;
    // Resolved on the text alone: symbolic links are not followed and the file need not exist.
    return full.lexically_normal().string();
}

bool isAbsolutePath(const std::string& path) { return !path.empty() && path.front() == '/'; }

std::optional<ServiceUnit> findServiceUnit(const ConfigSourceDeps& deps) {
    const std::string unit = std::string(kServiceName) + ".service";
    std::error_code ec;
    ServiceUnit found;
    for (const std::string& dir : deps.unitDirectories) {
        // The first folder that holds the unit wins, so the order of unitDirectories matters. A
        // folder that cannot be examined counts as not holding it.
        if (fs::exists(fs::path(dir) / unit, ec)) {
            found.path = (fs::path(dir) / unit).string();
            break;
        }
    }
    if (found.path.empty()) return std::nullopt;
    std::string text;
    if (platform::readFile(found.path, text, 256 * 1024)) return std::nullopt; // /dev/null when masked: empty
    applyUnitText(text, found.settings);
    // Drop-ins: by file name across all folders; a name in a folder of higher priority hides
    // the same name further down.
    std::map<std::string, std::string> dropIns;
    for (const std::string& dir : deps.unitDirectories) {
        // A missing drop-in folder sets `ec` and yields an empty range, so it is passed over
        // without an exception.
        for (const auto& entry : fs::directory_iterator(fs::path(dir) / (unit + ".d"), ec)) {
            const std::string name = entry.path().filename().string();
            // emplace keeps an entry that is already there, and this is how the folder visited
            // first wins for a given name.
            if (name.ends_with(".conf")) dropIns.emplace(name, entry.path().string());
        }
    }
    // The map gives the drop-ins in name order, so 20-b.conf is applied after 10-a.conf and
    // overrides it, whichever folders they are in. A drop-in that cannot be read is passed over.
    for (const auto& [name, path] : dropIns)
        if (!platform::readFile(path, text, 256 * 1024)) applyUnitText(text, found.settings);
    // A drop-in may have reset ExecStart= without giving a new one; there is then no command to
    // take a configuration from.
    if (found.settings.execStart.empty()) return std::nullopt;
    return found;
}

ConfigSource findServiceConfig(const ConfigSourceDeps& deps) {
    if (std::optional<ServiceUnit> unit = findServiceUnit(deps)) {
        if (std::optional<std::string> path = configOfCommandLine(unit->settings.execStart)) {
            // With the program alone the result is the default path beside it; a different path
            // therefore comes from -config. front() is valid here, as findServiceUnit returns no
            // unit with an empty command.
            const bool named = *path != configOfCommandLine({unit->settings.execStart.front()});
            return {*path, named ? "the file the systemd unit " + unit->path + " names with -config"
                                 : "beside " + unit->settings.execStart.front() + ", which the systemd unit " +
                                       unit->path + " starts without -config"};
        }
    }
    struct stat st {};
    // Tests that the file exists, not that it can be read; a file without read permission is still
    // chosen, and loading it then reports the error.
    if (::stat(deps.packageConfig.c_str(), &st) == 0)
        return {deps.packageConfig, "the Debian package's configuration (no systemd unit of the service names another)"};
    return {absolutePath(deps.checkDirectory + "/config.ini"),
            "beside this check: no systemd unit of the service and no " + deps.packageConfig};
}

} // namespace vc::check
