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
#include <string>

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

// The service runs as SYSTEM and reads its server address from the configuration file: in
// service mode the file (and its folder) must be changeable only by administrators and the
// system. Fails, naming the file and who may change it with which grant; a missing file passes
// (its read says so). Where there is no service mode (Linux) there is nothing to check.
Error checkServiceConfig(const std::string& path);

// Runs the program until it has been stopped: Start, wait for the stop request, Stop.
Error runProgram(RunMode mode, ServiceProgram& program);

} // namespace vc
