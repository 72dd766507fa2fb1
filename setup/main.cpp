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
#include "actions.hpp"
#include "config_edit.hpp"
#include "platform.hpp"
#include "startup.hpp"

#include <cstddef>
#include <limits>
#include <string_view>

namespace vc::setup {

std::string usageText() {
    std::string keys;
    std::string variables;
    for (const InstallerKey& k : installerKeys()) {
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

} // namespace vc::setup

namespace {

using namespace vc;
using namespace vc::setup;

// The actions by name: how many arguments each takes after its name, and whether it takes the
// leading -values and -backup options.
struct ActionEntry {
    std::string_view name;
    std::size_t fewest;
    std::size_t most;
    bool takesFiles;
    int (*run)(const Request&, Output&);
};

constexpr std::size_t kAny = std::numeric_limits<std::size_t>::max();

constexpr ActionEntry kActions[] = {
    {"-check", 2, kAny, true, configAction}, // the keys are checked by the action
    {"-write", 2, kAny, true, configAction},
    {"-state", 1, 1, false, stateAction},
    {"-run", 1, kAny, false, runAction},
    {"-checkfolder", 1, 1, false, checkFolderAction},
    {"-imagepath", 2, 2, false, imagePathAction},
    {"-restore", 2, 2, false, restoreAction},
    {"-discard", 1, 1, false, discardAction},
    {"-stopped", 2, 2, false, stoppedAction},
    {"-started", 1, 1, false, startedAction},
};

int dispatch(std::vector<std::string> args, Output& out) {
    // Leading options.
    Request request;
    while (args.size() >= 2 && (args[0] == "-out" || args[0] == "-values" || args[0] == "-backup")) {
        if (args[0] == "-out") out.toFile(args[1]);
        else (args[0] == "-values" ? request.valuesFile : request.undoFile) = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return out.usage();
    for (const ActionEntry& action : kActions) {
        if (args[0] != action.name) continue;
        if (!action.takesFiles && (request.valuesFile || request.undoFile)) return out.usage();
        const std::size_t given = args.size() - 1;
        if (given < action.fewest || given > action.most) return out.usage();
        request.args = std::move(args);
        return action.run(request, out);
    }
    return out.usage();
}

} // namespace

int main(int argc, char** argv) {
    Output out;
    Startup startup;
    // The installer runs this as SYSTEM; the paths it names are full ones.
    startup.tell = [](const std::string& reason) { vc::platform::writeStderr(reason + "\n"); };
    startup.folder = ProgramFolder::Stay;
    return startProgram(argc, argv, startup, [&out](Started& started) {
        std::vector<std::string> args = std::move(started.args);
        if (!args.empty()) args.erase(args.begin());
        return out.finish(dispatch(std::move(args), out));
    });
}
