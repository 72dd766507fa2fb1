#include "program.hpp"

#include "cmdline.hpp"
#include "code_reader.hpp"
#include "config.hpp"
#include "control.hpp"
#include "document_reader.hpp"
#include "endpoint.hpp"
#include "fallback_log.hpp"
#include "health_check.hpp"
#include "http.hpp"
#include "log.hpp"
#include "platform.hpp"
#include "process.hpp"
#include "reporter.hpp"
#include "thermometer.hpp"
#include "startup.hpp"
#include "version.hpp"

#include <thread>

namespace vc {

int serviceMain(int argc, char** argv, ProgramDeps deps) {
    RunMode mode = RunMode::Terminal;
    Startup startup;
    startup.prepare = [&mode]() -> Error {
        // Before the first task starts: the tasks share one heap rather than each making its own.
        platform::useOneHeapForAllThreads();
        if (Error err = detectMode(mode))
            return Error("Cannot tell a service start from a console start: " + err.message());
        return {};
    };
    startup.flags = [](FlagSet& flags) {
        flags.addString("config", "config.ini", "Configuration file");
        flags.addString("service", "", "Control the system service (start, stop, install, uninstall)");
    };
    return startProgram(argc, argv, startup, [&](Started& started) {
        const FlagSet& flags = started.flags;

        Program program(mode, flags.get("config"), std::move(deps));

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
    });
}

Error Program::start() {
    logInfo(mode_ == RunMode::Terminal ? "Running in terminal." : "Running under service manager.");
    logInfof("Starting %s %s.", kServiceName, kServiceVersion);
    exit_ = std::make_shared<StopSignal>();
    std::thread([this] { run(); }).detach();
    return {};
}

Error Program::stop() {
    logInfo("Stopping service");
    exit_->fire();
    return {};
}

void Program::run() {
    std::shared_ptr<StopSignal> stop = exit_;
    // As SYSTEM, only a file that no one but administrators and the system may change is read.
    if (mode_ == RunMode::Service) {
        if (Error err = checkServiceConfig(configPath_)) {
            logError(err);
            exitProcess(1);
        }
    }
    Config config;
    config.load(configPath_);
    std::string endpoint;
    if (Error err = formEndpoint(config.serverURL, config.clientID, endpoint)) {
        logError("Can not parse ServerURL:", err);
        exitProcess(1);
    }
    // Shared with the tasks, which run for the life of the process.
    // The desk's certificate is read once here; a problem is logged now and with every message
    // it stops (the service goes on, as for every other posting error).
    auto certificate = std::make_shared<const ClientCertificate>(config.clientCertificate, config.clientKey);
    if (Error err = certificate->check()) logError("Client certificate: ", err);
    auto reporter = std::make_shared<const Reporter>(std::move(endpoint), config.checkCertificate, kUserAgent,
                                                     std::move(certificate));
    auto health = std::make_shared<HealthState>();

    std::thread([reporter, health] {
        HealthCheckDeps deps;
        deps.version = kServiceVersion;
        runHealthCheck(*health, *reporter, std::move(deps));
    }).detach();
    if (config.desko.enabled)
        std::thread([reporter, health] { documentReaderStartReading(*reporter, *health); }).detach();
    if (config.irtemp.enabled)
        std::thread([reporter, port = config.irtemp.port, serial = deps_.serialLoop] {
            thermometerStartReading(port, *reporter, serial);
        }).detach();
    if (config.codeReader.enabled)
        std::thread([reporter, port = config.codeReader.port, serial = deps_.serialLoop] {
            codeReaderStartReading(port, *reporter, serial);
        }).detach();
    stop->wait();
}

} // namespace vc
