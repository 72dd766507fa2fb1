#pragma once
// winsvc/ owns the service's own life (run mode, dispatcher, control actions with the stop wait,
// registration record, event-log text and sink) and its Linux stand-ins. It may use config/,
// log/, system/ (handles, service manager, process list, folder check) and common/.
//
// The service wrapper: what the entry needs from the platform's service manager.
// One implementation per platform (winsvc_windows.cpp, winsvc_posix.cpp).
#include "error.hpp"
#include "log.hpp"

#include <memory>

namespace vc {

enum class RunMode { Terminal, Service };

// What the wrapper runs: Start once at the start, Stop once when a stop request arrives.
class ServiceProgram {
public:
    virtual ~ServiceProgram() = default;
    virtual Error start() = 0;
    virtual Error stop() = 0;
};

// Service mode when started by the service control manager, else terminal mode.
Error detectMode(RunMode& mode);

// The log sink for the mode: the console in terminal mode, the event log in service mode.
Error createLogSink(RunMode mode, std::unique_ptr<LogSink>& sink);

// Runs the program until it has been stopped: Start, wait for the stop request, Stop.
Error runProgram(RunMode mode, ServiceProgram& program);

} // namespace vc
