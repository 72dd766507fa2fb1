// valdorin-client-service: watches the identification devices and reports to the server.
#include "cmdline.hpp"
#include "control.hpp"
#include "fallback_log.hpp"
#include "http.hpp"
#include "log.hpp"
#include "platform.hpp"
#include "process.hpp"
#include "program.hpp"
#include "winsvc.hpp"

int main(int argc, char** argv) {
    using namespace vc;

    // Before anything can load a library by name (hid.dll, the TLS provider's DLLs).
    if (Error err = platform::loadLibrariesFromSystemOnly()) {
        fallbackLog(err.message());
        return 1;
    }

    RunMode mode = RunMode::Terminal;
    if (Error err = detectMode(mode)) {
        fallbackLog("Cannot tell a service start from a console start: " + err.message());
        return 1;
    }

    std::vector<std::string> args = platform::arguments(argc, argv);
    std::string argv0 = args.empty() ? std::string() : args.front();
    if (Error err = platform::enterProgramDirectory(argv0)) {
        fallbackLog(err.message());
        return 1;
    }

    FlagSet flags(argv0);
    flags.addString("config", "config.ini", "Configuration file");
    flags.addString("service", "", "Control the system service (start, stop, install, uninstall)");
    if (std::optional<int> exitCode = flags.parseAtStart(args)) return *exitCode;

    Program program(mode, flags.get("config"));

    std::unique_ptr<LogSink> sink;
    if (Error err = createLogSink(mode, sink)) {
        fallbackLog(err.message());
        return 1;
    }
    logSink = sink.release(); // lives until the process ends

    if (!flags.get("service").empty()) exitProcess(performControlAction(flags.get("service")));

    // The HTTP library is prepared once, before any task can post.
    if (Error err = httpGlobalInit()) {
        logError("Cannot prepare the HTTP client: ", err);
        exitProcess(1);
    }

    if (Error err = runProgram(mode, program)) {
        logError(err);
        exitProcess(1);
    }
    exitProcess(0);
}
