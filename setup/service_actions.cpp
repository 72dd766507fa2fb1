// The service's actions: -state, -stopped, -started, -run, -checkfolder and -imagepath.
#include "actions.hpp"
#include "platform.hpp"
#include "service_checks.hpp"
#include "setup_system.hpp"

#include <chrono>
#include <cstdint>
#include <thread>

namespace vc::setup {

namespace {

// The service's state as the service manager reports it: a service it reports stopped counts
// as stopped here even while its program still runs, which the callers look at themselves.
Error managerServiceState(const std::string& name, int& state) {
    std::string note;
    if (Error err = serviceState(name, state, note)) return err;
    if (!note.empty()) state = kServiceStopped;
    return {};
}

} // namespace

int stoppedAction(const Request& request, Output& out) {
    const std::vector<std::string>& args = request.args;
    int state = 0;
    if (Error err = managerServiceState(args[1], state)) return out.refuse(err.message());
    // Windows Installer stops the service before this check; an implementation of it that
    // left it running (Wine's keeps a service of a component that an upgrade keeps) gets a
    // stop request here, and at most 20 s for it. The check below decides all the same.
    if (state != kServiceMissing && state != kServiceStopped) {
        out.say("The service " + args[1] + " is " + serviceStateName(state) + ": stopping it\n", false);
        if (Error err = requestServiceStop(args[1])) return out.refuse(err.message());
        for (int poll = 0; poll < 80 && state != kServiceMissing && state != kServiceStopped; ++poll) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (Error err = managerServiceState(args[1], state)) return out.refuse(err.message());
        }
    }
    // A copy an ordinary user runs is ended; the service's process may live a moment after the
    // stopped state (at most 5 s waited for).
    std::vector<std::uint32_t> processes;
    for (int poll = 0;; ++poll) {
        std::vector<ProgramCopy> copies;
        if (Error err = programCopies(args[2], copies)) return out.refuse(err.message());
        std::uint32_t servicePid = 0;
        if (Error err = serviceProcess(args[1], servicePid)) return out.refuse(err.message());
        std::vector<ProgramCopy> ordinary;
        sortCopies(copies, servicePid, processes, ordinary);
        for (const ProgramCopy& c : ordinary) {
            if (Error err = endProcess(c))
                return out.refuse(args[2] + " runs in process " + std::to_string(c.id) + " (started by " + c.account +
                              ") and cannot be ended: " + err.message() + ". End it (taskkill /PID " +
                              std::to_string(c.id) + " /F), then run the installation again.");
            out.say("Ended " + args[2] + " (process " + std::to_string(c.id) + ", started by " + c.account +
                    ") so that it can be replaced or removed.\n", false);
        }
        if ((processes.empty() && ordinary.empty()) || poll >= 20) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    if (Error err = checkServiceStopped(args[1], state, args[2], processes)) return out.refuse(err.message());
    return 0;
}

int startedAction(const Request& request, Output& out) {
    const std::vector<std::string>& args = request.args;
    Error err = awaitServiceStarted(
        args[1], [&](int& state) { return managerServiceState(args[1], state); },
        [&] {
            out.say("The service " + args[1] + " is stopped: starting it\n", false);
            return requestServiceStart(args[1]);
        },
        [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
    if (err) return out.refuse(err.message());
    return 0;
}

int stateAction(const Request& request, Output& out) {
    const std::vector<std::string>& args = request.args;
    int state = 0;
    std::string note;
    if (Error err = serviceState(args[1], state, note)) return out.refuse(err.message());
    if (!note.empty()) out.say(note + "\n", false);
    return 10 + state;
}

int runAction(const Request& request, Output& out) {
    const std::vector<std::string>& args = request.args;
    std::string output;
    int exitCode = 0;
    if (Error err = runProgram({args.begin() + 1, args.end()}, output, exitCode))
        return out.refuse(err.message());
    out.say(output, exitCode != 0);
    return exitCode;
}

int checkFolderAction(const Request& request, Output& out) {
    const std::vector<std::string>& args = request.args;
    if (Error err = checkInstallFolder(args[1])) return out.refuse(err.message());
    out.say("Checked " + args[1] + "\n", false);
    return 0;
}

int imagePathAction(const Request& request, Output& out) {
    const std::vector<std::string>& args = request.args;
    if (Error err = setServiceProgram(args[1], args[2])) return out.refuse(err.message());
    out.say("The service " + args[1] + " runs " + args[2] + "\n", false);
    return 0;
}

} // namespace vc::setup
