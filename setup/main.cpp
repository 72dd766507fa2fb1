// valdorin-client-setup-config: the installer's helper. It checks the settings given to the
// installer (server address, workstation id, certificate check, devices) and writes them to
// config.ini, which is made from the example file when missing; it also tells the installer
// the service's state and runs the service program for it, so the installer needs no plugin.
//
//   valdorin-client-setup-config [-out FILE] [-values FILE] [-backup UNDO] -check|-write CONFIG EXAMPLE [KEY|KEY=VALUE]...
//   valdorin-client-setup-config [-out FILE] -restore UNDO CONFIG
//   valdorin-client-setup-config [-out FILE] -discard UNDO
//   valdorin-client-setup-config [-out FILE] -state SERVICE
//   valdorin-client-setup-config [-out FILE] -stopped SERVICE PROGRAM
//   valdorin-client-setup-config [-out FILE] -started SERVICE
//   valdorin-client-setup-config [-out FILE] -run PROGRAM [ARGUMENT]...
//   valdorin-client-setup-config [-out FILE] -checkfolder FOLDER
//   valdorin-client-setup-config [-out FILE] -imagepath SERVICE PROGRAM
//
// -check|-write: KEY is one of serverURL, clientID, checkCertificate, desko, codeReaderPort,
// irtempPort, each at most once; what each one sets is described at installerChanges
// (config_edit.hpp). A value comes, in this order, from the argument itself in the form
// KEY=VALUE (for callers that cannot set the environment of the program they start, as an
// MSI's custom action cannot); with -values from FILE: UTF-16LE text, one KEY=VALUE per line
// (a key named on the command line but missing there is an empty value); otherwise from the
// environment variables VC_SETUP_SERVERURL, VC_SETUP_CLIENTID, VC_SETUP_CHECKCERTIFICATE,
// VC_SETUP_DESKO, VC_SETUP_CODEREADERPORT, VC_SETUP_IRTEMPPORT (free of command-line quoting
// rules; an unset variable is an empty value). A new file needs serverURL and clientID.
// Nothing is written unless every value is accepted. Exit code 0: done (with -check: writing
// would succeed); 1: refused, with the reason.
// -backup: with -write, the file UNDO says how to undo this run, written before anything is
// checked: "unchanged", and before CONFIG changes what CONFIG held (or that there was none); -restore puts CONFIG back as UNDO says and removes UNDO (nothing to do when
// UNDO is missing); -discard removes UNDO. The MSI's rollback and commit of its config.ini write.
// -stopped: exit code 0 when SERVICE is missing or stopped (a running one is asked to stop
// first) and no process that holds the installation up runs PROGRAM (a full path); 1
// otherwise, with what to do. The service's own process and copies run by the system account
// hold it up; a copy an ordinary user runs (the program in terminal mode) is ended, and said so.
// -started: waits until SERVICE runs (0) or has stopped (1, with the reason), starting it once
// when it was not started; see service_checks.hpp.
// -state: exit code 10 when the service does not exist, else 10 plus its state as the service
// manager reports it (11 stopped, 12 starting, 13 stopping, 14 running, ...), except that a
// service reported stopped whose program still runs in a process is 13 (stopping), with the
// program and its process ids said; 1: it cannot be asked, with the reason.
// -run: runs PROGRAM with the arguments and ends with its exit code, its output passed on;
// 1 when it cannot be run, with the reason.
// -checkfolder: checks the installation folder FOLDER before anything is put into it (Windows
// only): it (or, while it is missing, the folder it is made in), every folder above it and what
// lies directly in it may be changed only by Administrators, SYSTEM and TrustedInstaller; a
// leftover "setup" folder in it is removed without following links. Exit code 0: fit; 1:
// refused, with the folder, who may change it and what to do.
// -imagepath: the service SERVICE runs PROGRAM from now on (quoted when it holds a blank), its
// registration otherwise kept as it is (Windows only). Exit code 0: done; 1: failed, with why.
// -out: what the helper (or the program it runs) writes goes to FILE as UTF-16LE text, for
// the installer to read, instead of standard output and standard error.
// Exit code 2: malformed command line.
#include "config_edit.hpp"
#include "platform.hpp"
#include "service_checks.hpp"
#include "setup_system.hpp"
#include "utf16_text.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <system_error>
#include <thread>

namespace {

namespace fs = std::filesystem;
using vc::Error;

constexpr std::uintmax_t kMaxConfigBytes = 1 << 20;

fs::path pathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// The first line of an undo file, then "present" and the file's bytes, "absent", or
// "unchanged" (nothing was written: a rollback leaves config.ini as it is).
constexpr std::string_view kUndoHeader = "valdorin-client config.ini undo\n";
constexpr std::string_view kUndoPresent = "present\n";
constexpr std::string_view kUndoAbsent = "absent\n";
constexpr std::string_view kUndoUnchanged = "unchanged\n";

Error readAll(const std::string& path, std::string& bytes, std::uintmax_t limit = kMaxConfigBytes) {
    std::error_code ec;
    std::uintmax_t size = fs::file_size(pathOf(path), ec);
    if (ec) return Error("Cannot read " + path + ": " + ec.message());
    if (size > limit) return Error("Cannot read " + path + ": it is larger than 1 MiB");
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

// Where the helper's messages go: standard output and error, or the -out file.
std::optional<std::string> outFile;
std::string collected;

void say(const std::string& text, bool error) {
    if (outFile) collected += text;
    else if (error) vc::platform::writeStderr(text);
    else vc::platform::writeStdout(text);
}

int refuse(const std::string& text) {
    say(text + "\n", true);
    return 1;
}

std::string usage() {
    std::string keys;
    std::string variables;
    for (const vc::setup::InstallerKey& k : vc::setup::installerKeys()) {
        keys += " [" + std::string(k.name) + "[=VALUE]]";
        variables += (variables.empty() ? "" : ", ") + std::string(k.variable);
    }
    return "Usage: valdorin-client-setup-config [-out FILE] [-values FILE] [-backup UNDO] -check|-write CONFIG EXAMPLE" +
           keys + "\n(values after the \"=\", or in the -values file, or in " + variables + ")\n"
           "       valdorin-client-setup-config [-out FILE] -restore UNDO CONFIG\n"
           "       valdorin-client-setup-config [-out FILE] -discard UNDO\n"
           "       valdorin-client-setup-config [-out FILE] -state SERVICE\n"
           "       valdorin-client-setup-config [-out FILE] -stopped SERVICE PROGRAM\n"
           "       valdorin-client-setup-config [-out FILE] -started SERVICE\n"
           "       valdorin-client-setup-config [-out FILE] -run PROGRAM [ARGUMENT]...\n"
           "       valdorin-client-setup-config [-out FILE] -checkfolder FOLDER\n"
           "       valdorin-client-setup-config [-out FILE] -imagepath SERVICE PROGRAM\n";
}

// "a", "a and b", "a, b and c".
std::string listOf(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

// KEY=VALUE lines of the -values file.
Error readValues(const std::string& path, std::map<std::string, std::string>& values) {
    std::string bytes;
    if (Error err = readAll(path, bytes)) return err;
    std::string text;
    if (Error err = vc::setup::utf8FromUtf16le(bytes, text)) return Error("Cannot read " + path + ": " + err.message());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) return Error("Cannot read " + path + ": a line without '=': " + line);
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return {};
}

int configMode(const std::vector<std::string>& args, const std::optional<std::string>& valuesFile,
               const std::optional<std::string>& undoFile) {
    using namespace vc::setup;
    const std::vector<InstallerKey>& known = installerKeys();
    bool wellFormed = args.size() >= 3 && args.size() <= 3 + known.size();
    std::vector<bool> named(known.size(), false);
    std::vector<std::optional<std::string>> inlineValue(known.size());
    for (size_t i = 3; wellFormed && i < args.size(); ++i) {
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
        say(usage(), true);
        return 2;
    }
    bool write = args[0] == "-write";
    const std::string& config = args[1];
    const std::string& example = args[2];
    // The undo state is written before anything else, every time: a rollback of this run
    // never finds one of an earlier run, whatever is refused below.
    if (write && undoFile) {
        if (Error err = writeAll(*undoFile, std::string(kUndoHeader) + std::string(kUndoUnchanged)))
            return refuse(err.message());
    }

    std::map<std::string, std::string> fromFile;
    if (valuesFile) {
        if (Error err = readValues(*valuesFile, fromFile)) return refuse(err.message());
    }

    // Every value is checked before anything is read or written.
    std::vector<Change> changes;
    std::vector<std::string> names;
    for (size_t k = 0; k < known.size(); ++k) {
        if (!named[k]) continue;
        std::string name(known[k].name);
        std::string value;
        if (inlineValue[k]) value = *inlineValue[k];
        else if (valuesFile) value = fromFile.count(name) ? fromFile[name] : std::string();
        else value = vc::platform::environmentValue(std::string(known[k].variable)).value_or("");
        if (Error err = installerChanges(name, value, changes)) return refuse(err.message());
        names.push_back(name);
    }

    std::error_code ec;
    bool exists = fs::exists(pathOf(config), ec);
    if (ec) return refuse("Cannot look for " + config + ": " + ec.message());
    if (exists && changes.empty()) {
        if (write) say("Keeping " + config + "\n", false);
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
    if (undoFile) {
        std::string undo(kUndoHeader);
        undo += exists ? std::string(kUndoPresent) + before : std::string(kUndoAbsent);
        if (Error err = writeAll(*undoFile, undo)) return refuse(err.message());
    }
    if (Error err = writeAll(config, after)) return refuse(err.message());

    say((exists ? "Updated " : "Wrote ") + listOf(names) + " in " + config + "\n", false);
    return 0;
}

int restoreMode(const std::vector<std::string>& args) {
    if (args.size() != 3) {
        say(usage(), true);
        return 2;
    }
    const std::string& undoFile = args[1];
    const std::string& config = args[2];
    std::error_code ec;
    if (!fs::exists(pathOf(undoFile), ec)) {
        if (ec) return refuse("Cannot look for " + undoFile + ": " + ec.message());
        say("Nothing to undo for " + config + "\n", false);
        return 0;
    }
    std::string undo;
    if (Error err = readAll(undoFile, undo, kMaxConfigBytes + kUndoHeader.size() + kUndoPresent.size()))
        return refuse(err.message());
    std::string_view body(undo);
    if (body.substr(0, kUndoHeader.size()) != kUndoHeader)
        return refuse(undoFile + " is no undo file of config.ini: " + config + " is left as it is");
    body.remove_prefix(kUndoHeader.size());
    if (body == kUndoUnchanged) {
        say("Nothing to undo for " + config + "\n", false);
    } else if (body == kUndoAbsent) {
        fs::remove(pathOf(config), ec);
        if (ec) return refuse("Cannot remove " + config + ": " + ec.message());
        say("Removed " + config + "\n", false);
    } else if (body.substr(0, kUndoPresent.size()) == kUndoPresent) {
        body.remove_prefix(kUndoPresent.size());
        if (Error err = writeAll(config, std::string(body))) return refuse(err.message());
        say("Restored " + config + "\n", false);
    } else {
        return refuse(undoFile + " is no undo file of config.ini: " + config + " is left as it is");
    }
    fs::remove(pathOf(undoFile), ec);
    if (ec) return refuse("Cannot remove " + undoFile + ": " + ec.message());
    return 0;
}

int discardMode(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        say(usage(), true);
        return 2;
    }
    std::error_code ec;
    fs::remove(pathOf(args[1]), ec);
    if (ec) return refuse("Cannot remove " + args[1] + ": " + ec.message());
    return 0;
}

// The service's state as the service manager reports it: a service it reports stopped counts
// as stopped here even while its program still runs, which the callers look at themselves.
Error managerServiceState(const std::string& name, int& state) {
    std::string note;
    if (Error err = vc::setup::serviceState(name, state, note)) return err;
    if (!note.empty()) state = vc::setup::kServiceStopped;
    return {};
}

int stoppedMode(const std::vector<std::string>& args) {
    if (args.size() != 3) {
        say(usage(), true);
        return 2;
    }
    using namespace vc::setup;
    int state = 0;
    if (Error err = managerServiceState(args[1], state)) return refuse(err.message());
    // Windows Installer stops the service before this check; an implementation of it that
    // left it running (Wine's keeps a service of a component that an upgrade keeps) gets a
    // stop request here, and at most 20 s for it. The check below decides all the same.
    if (state != kServiceMissing && state != kServiceStopped) {
        say("The service " + args[1] + " is " + serviceStateName(state) + ": stopping it\n", false);
        if (Error err = requestServiceStop(args[1])) return refuse(err.message());
        for (int poll = 0; poll < 80 && state != kServiceMissing && state != kServiceStopped; ++poll) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (Error err = managerServiceState(args[1], state)) return refuse(err.message());
        }
    }
    // A copy an ordinary user runs is ended; the service's process may live a moment after the
    // stopped state (at most 5 s waited for).
    std::vector<std::uint32_t> processes;
    for (int poll = 0;; ++poll) {
        std::vector<ProgramCopy> copies;
        if (Error err = programCopies(args[2], copies)) return refuse(err.message());
        std::uint32_t servicePid = 0;
        if (Error err = serviceProcess(args[1], servicePid)) return refuse(err.message());
        std::vector<ProgramCopy> ordinary;
        sortCopies(copies, servicePid, processes, ordinary);
        for (const ProgramCopy& c : ordinary) {
            if (Error err = endProcess(c.id))
                return refuse(args[2] + " runs in process " + std::to_string(c.id) + " (started by " + c.account +
                              ") and cannot be ended: " + err.message() + ". End it (taskkill /PID " +
                              std::to_string(c.id) + " /F), then run the installation again.");
            say("Ended " + args[2] + " (process " + std::to_string(c.id) + ", started by " + c.account +
                    ") so that it can be replaced or removed.\n", false);
        }
        if ((processes.empty() && ordinary.empty()) || poll >= 20) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    if (Error err = checkServiceStopped(args[1], state, args[2], processes)) return refuse(err.message());
    return 0;
}

int startedMode(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        say(usage(), true);
        return 2;
    }
    Error err = vc::setup::awaitServiceStarted(
        args[1], [&](int& state) { return managerServiceState(args[1], state); },
        [&] {
            say("The service " + args[1] + " is stopped: starting it\n", false);
            return vc::setup::requestServiceStart(args[1]);
        },
        [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
    if (err) return refuse(err.message());
    return 0;
}

int stateMode(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        say(usage(), true);
        return 2;
    }
    int state = 0;
    std::string note;
    if (Error err = vc::setup::serviceState(args[1], state, note)) return refuse(err.message());
    if (!note.empty()) say(note + "\n", false);
    return 10 + state;
}

int runMode(const std::vector<std::string>& args) {
    if (args.size() < 2) {
        say(usage(), true);
        return 2;
    }
    std::string output;
    int exitCode = 0;
    if (Error err = vc::setup::runProgram({args.begin() + 1, args.end()}, output, exitCode))
        return refuse(err.message());
    say(output, exitCode != 0);
    return exitCode;
}

int checkFolderMode(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        say(usage(), true);
        return 2;
    }
    if (Error err = vc::setup::checkInstallFolder(args[1])) return refuse(err.message());
    say("Checked " + args[1] + "\n", false);
    return 0;
}

int imagePathMode(const std::vector<std::string>& args) {
    if (args.size() != 3) {
        say(usage(), true);
        return 2;
    }
    if (Error err = vc::setup::setServiceProgram(args[1], args[2])) return refuse(err.message());
    say("The service " + args[1] + " runs " + args[2] + "\n", false);
    return 0;
}

int dispatch(std::vector<std::string> args) {
    // Leading options.
    std::optional<std::string> valuesFile;
    std::optional<std::string> undoFile;
    while (args.size() >= 2 && (args[0] == "-out" || args[0] == "-values" || args[0] == "-backup")) {
        (args[0] == "-out" ? outFile : args[0] == "-values" ? valuesFile : undoFile) = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (!args.empty() && (args[0] == "-check" || args[0] == "-write")) return configMode(args, valuesFile, undoFile);
    if (valuesFile || undoFile || args.empty()) {
        say(usage(), true);
        return 2;
    }
    if (args[0] == "-state") return stateMode(args);
    if (args[0] == "-run") return runMode(args);
    if (args[0] == "-checkfolder") return checkFolderMode(args);
    if (args[0] == "-imagepath") return imagePathMode(args);
    if (args[0] == "-restore") return restoreMode(args);
    if (args[0] == "-discard") return discardMode(args);
    if (args[0] == "-stopped") return stoppedMode(args);
    if (args[0] == "-started") return startedMode(args);
    say(usage(), true);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // The installer runs this as SYSTEM.
    if (Error err = vc::platform::loadLibrariesFromSystemOnly()) return refuse(err.message());
    std::vector<std::string> args = vc::platform::arguments(argc, argv);
    if (!args.empty()) args.erase(args.begin());
    int code = dispatch(args);
    if (outFile) {
        if (Error err = writeAll(*outFile, vc::setup::utf16leFromUtf8(collected))) {
            vc::platform::writeStderr(collected + err.message() + "\n");
            return code == 0 ? 1 : code;
        }
    }
    return code;
}
