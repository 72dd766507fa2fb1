#pragma once
// host/ owns the program: its entry, the program object, and run, which reads the
// configuration, builds the reporter and starts the tasks. It may use every other service
// folder and common/.
//
// The service program: the entry every build of it calls, and the program object (Start, Stop
// and run, with the one-shot stop signal).
#include "error.hpp"
#include "serial_loop.hpp"
#include "stop_signal.hpp"
#include "winsvc.hpp"

#include <memory>
#include <string>

namespace vc {

// What the program hands its tasks besides the configuration (the seam shape of ReporterDeps).
struct ProgramDeps {
    SerialLoopDeps serialLoop; // the code reader's and the thermometer's ports and pauses
};

// The whole program from the command line: mode, configuration, control actions, run. Returns
// (or ends the process with) the exit code.
int serviceMain(int argc, char** argv, ProgramDeps deps = {});

class Program : public ServiceProgram {
public:
    Program(RunMode mode, std::string configPath, ProgramDeps deps = {})
        : mode_(mode), configPath_(std::move(configPath)), deps_(std::move(deps)) {}

    // Logs the start, creates the stop signal and launches run as a task of its own.
    Error start() override;
    // Logs "Stopping service" and fires the stop signal.
    Error stop() override;
    // The body of the task Start launches: configuration, reporter, tasks, then the wait.
    void run();

private:
    RunMode mode_;
    std::string configPath_;
    ProgramDeps deps_;
    std::shared_ptr<StopSignal> exit_;
};

} // namespace vc
