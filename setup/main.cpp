// valdorin-client-setup-config: the installer's helper for config.ini. It checks the server
// address and the workstation id given to the installer and writes them to config.ini, which
// is made from the example file when missing.
//
//   valdorin-client-setup-config -check|-write CONFIG EXAMPLE [serverURL] [clientID]
//
// The keys named on the command line are set; their values come from the environment
// variables VC_SETUP_SERVERURL and VC_SETUP_CLIENTID (free of command-line quoting rules; an
// unset variable is an empty value). Exit code 0: done (with -check: writing would succeed);
// 1: refused, with the reason on standard error; 2: malformed command line.
#include "config_edit.hpp"
#include "platform.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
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

} // namespace

int main(int argc, char** argv) {
    using namespace vc::setup;
    std::vector<std::string> args = vc::platform::arguments(argc, argv);
    bool wellFormed = args.size() >= 4 && args.size() <= 6 && (args[1] == "-check" || args[1] == "-write");
    bool setURL = false;
    bool setID = false;
    for (size_t i = 4; wellFormed && i < args.size(); ++i) {
        if (args[i] == "serverURL" && !setURL) setURL = true;
        else if (args[i] == "clientID" && !setID) setID = true;
        else wellFormed = false;
    }
    if (!wellFormed) {
        vc::platform::writeStderr("Usage: valdorin-client-setup-config -check|-write CONFIG EXAMPLE [serverURL] [clientID]\n"
                                  "(values in VC_SETUP_SERVERURL and VC_SETUP_CLIENTID)\n");
        return 2;
    }
    bool write = args[1] == "-write";
    const std::string& config = args[2];
    const std::string& example = args[3];

    std::vector<Setting> settings;
    if (setURL) {
        std::string url = vc::platform::environmentValue("VC_SETUP_SERVERURL").value_or("");
        if (Error err = checkServerURL(url)) return refuse(err.message());
        settings.push_back({"serverURL", url});
    }
    if (setID) {
        std::string id = vc::platform::environmentValue("VC_SETUP_CLIENTID").value_or("");
        if (Error err = checkClientID(id)) return refuse(err.message());
        settings.push_back({"clientID", id});
    }

    std::error_code ec;
    bool exists = fs::exists(pathOf(config), ec);
    if (ec) return refuse("Cannot look for " + config + ": " + ec.message());
    if (exists && settings.empty()) {
        if (write) vc::platform::writeStdout("Keeping " + config + "\n");
        return 0;
    }
    if (!exists && settings.size() < 2)
        return refuse("A new config.ini needs both the server address (/SERVERURL=...) and the "
                      "workstation id (/CLIENTID=...).");

    const std::string& source = exists ? config : example;
    std::string before;
    if (Error err = readAll(source, before)) return refuse(err.message());
    std::string after;
    if (Error err = setValues(before, "global", settings, after))
        return refuse(source + ": " + err.message());
    if (!write) return 0;
    if (Error err = writeAll(config, after)) return refuse(err.message());

    std::string keys;
    for (const Setting& s : settings) keys += (keys.empty() ? "" : " and ") + s.key;
    vc::platform::writeStdout((exists ? "Updated " : "Wrote ") + keys + " in " + config + "\n");
    return 0;
}
