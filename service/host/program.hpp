#pragma once
// host/ owns the program: its entry (main.cpp), the program object, and run, which reads the
// configuration and starts the tasks. It may use every other service folder and common/.
//
// The service program object: Start, Stop and run, with the one-shot stop signal.
#include "error.hpp"
#include "stop_signal.hpp"
#include "winsvc.hpp"

#include <memory>
#include <string>

namespace vc {

class Program : public ServiceProgram {
public:
    Program(RunMode mode, std::string configPath) : mode_(mode), configPath_(std::move(configPath)) {}

    // Logs the start, creates the stop signal and launches run as a task of its own.
    Error start() override;
    // Logs "Stopping service" and fires the stop signal.
    Error stop() override;
    // The body of the task Start launches: configuration, endpoint, tasks, then the wait.
    void run();

private:
    RunMode mode_;
    std::string configPath_;
    std::shared_ptr<StopSignal> exit_;
};

} // namespace vc
