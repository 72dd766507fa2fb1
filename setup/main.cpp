// valdorin-client-setup-config: the installer's helper for config.ini. It checks the settings
// given to the installer (server address, workstation id, certificate check, devices) and
// writes them to config.ini, which is made from the example file when missing.
//
//   valdorin-client-setup-config -check|-write CONFIG EXAMPLE [KEY|KEY=VALUE]...
//
// KEY is one of serverURL, clientID, checkCertificate, desko, codeReaderPort, irtempPort, each
// at most once; what each one sets is described at installerChanges (config_edit.hpp). The
// values come from the environment variables VC_SETUP_SERVERURL, VC_SETUP_CLIENTID,
// VC_SETUP_CHECKCERTIFICATE, VC_SETUP_DESKO, VC_SETUP_CODEREADERPORT, VC_SETUP_IRTEMPPORT
// (free of command-line quoting rules; an unset variable is an empty value), or, in the form
// KEY=VALUE, from the argument itself (for callers that cannot set the environment of the
// program they start, as an MSI's custom action cannot). A new file needs
// serverURL and clientID. Nothing is written unless every value is accepted. Exit code 0: done
// (with -check: writing would succeed); 1: refused, with the reason on standard error;
// 2: malformed command line.
#include "config_edit.hpp"
#include "platform.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

namespace {

namespace fs = std::filesystem;
using vc::Error;

constexpr std::uintmax_t kMaxConfigBytes = 1 << 20;

fs::path pathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

Error readAll(const std::string& path, std::string& bytes) {
    std::error_code ec;
    std::uintmax_t size = fs::file_size(pathOf(path), ec);
    if (ec) return Error("Cannot read " + path + ": " + ec.message());
    if (size > kMaxConfigBytes) return Error("Cannot read " + path + ": it is larger than 1 MiB");
    std::ifstream in(pathOf(path), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad() || !in.is_open()) return Error("Cannot read " + path);
    return {};
}

// Writes a sibling file first and renames it over the target, so the target is never half written.
Error writeAll(const std::string& path, const std::string& bytes) {
    fs::path target = pathOf(path);
    fs::path temp = target;
    temp += ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temp, ignored);
            return Error("Cannot write " + path + ".new");
        }
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return Error("Cannot replace " + path + ": " + ec.message());
    }
    return {};
}

int refuse(const std::string& text) {
    vc::platform::writeStderr(text + "\n");
    return 1;
}

std::string usage() {
    std::string keys;
    std::string variables;
    for (const vc::setup::InstallerKey& k : vc::setup::installerKeys()) {
        keys += " [" + std::string(k.name) + "[=VALUE]]";
        variables += (variables.empty() ? "" : ", ") + std::string(k.variable);
    }
    return "Usage: valdorin-client-setup-config -check|-write CONFIG EXAMPLE" + keys + "\n(values in " +
           variables + ", or after the \"=\")\n";
}

// "a", "a and b", "a, b and c".
std::string listOf(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

} // namespace

int main(int argc, char** argv) {
    using namespace vc::setup;
    std::vector<std::string> args = vc::platform::arguments(argc, argv);
    const std::vector<InstallerKey>& known = installerKeys();
    bool wellFormed = args.size() >= 4 && args.size() <= 4 + known.size() && (args[1] == "-check" || args[1] == "-write");
    std::vector<bool> named(known.size(), false);
    std::vector<std::optional<std::string>> inlineValue(known.size());
    for (size_t i = 4; wellFormed && i < args.size(); ++i) {
        wellFormed = false;
        size_t equals = args[i].find('=');
        std::string_view name = std::string_view(args[i]).substr(0, equals);
        for (size_t k = 0; k < known.size(); ++k) {
            if (name == known[k].name && !named[k]) {
                named[k] = true;
                if (equals != std::string::npos) inlineValue[k] = args[i].substr(equals + 1);
                wellFormed = true;
            }
        }
    }
    if (!wellFormed) {
        vc::platform::writeStderr(usage());
        return 2;
    }
    bool write = args[1] == "-write";
    const std::string& config = args[2];
    const std::string& example = args[3];

    // Every value is checked before anything is read or written.
    std::vector<Change> changes;
    std::vector<std::string> names;
    for (size_t k = 0; k < known.size(); ++k) {
        if (!named[k]) continue;
        std::string value =
            inlineValue[k] ? *inlineValue[k] : vc::platform::environmentValue(std::string(known[k].variable)).value_or("");
        if (Error err = installerChanges(known[k].name, value, changes)) return refuse(err.message());
        names.emplace_back(known[k].name);
    }

    std::error_code ec;
    bool exists = fs::exists(pathOf(config), ec);
    if (ec) return refuse("Cannot look for " + config + ": " + ec.message());
    if (exists && changes.empty()) {
        if (write) vc::platform::writeStdout("Keeping " + config + "\n");
        return 0;
    }
    auto given = [&](std::string_view name) {
        for (const std::string& n : names)
            if (n == name) return true;
        return false;
    };
    if (!exists && !(given("serverURL") && given("clientID")))
        return refuse("A new config.ini needs both the server address (/SERVERURL=...) and the "
                      "workstation id (/CLIENTID=...).");

    const std::string& source = exists ? config : example;
    std::string before;
    if (Error err = readAll(source, before)) return refuse(err.message());
    std::string after;
    if (Error err = applyChanges(before, changes, after)) return refuse(source + ": " + err.message());
    if (!write) return 0;
    if (Error err = writeAll(config, after)) return refuse(err.message());

    vc::platform::writeStdout((exists ? "Updated " : "Wrote ") + listOf(names) + " in " + config + "\n");
    return 0;
}
