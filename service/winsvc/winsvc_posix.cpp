#include "winsvc.hpp"

#include <csignal>
#include <pthread.h>

namespace vc {

Error detectMode(RunMode& mode) {
    mode = RunMode::Terminal; // there is no service manager mode here
    return {};
}

Error createLogSink(RunMode, std::unique_ptr<LogSink>& sink) {
    sink = makeConsoleLogSink();
    return {};
}

Error checkServiceConfig(const std::string&) { return {}; }

Error runProgram(RunMode, ServiceProgram& program) {
    // Block the stop signals before any task exists, so every task inherits the mask and
    // only the sigwait below takes them.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A program started in the background by a shell inherits SIGINT as ignored, and an
    // ignored signal is discarded before sigwait can take it: restore the default action
    // (the signals are blocked, so it never runs).
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    // The log goes to standard error; when that is a pipe whose reader has gone, a write
    // must fail (and be ignored) rather than end the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (Error err = program.start()) return err;
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    return program.stop();
}

} // namespace vc
