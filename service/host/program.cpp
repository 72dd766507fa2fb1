#include "program.hpp"

#include "log.hpp"
#include "version.hpp"

#include <thread>

namespace vc {

Error Program::start() {
    logInfo(mode_ == RunMode::Terminal ? "Running in terminal." : "Running under service manager.");
    logInfof("Starting %s %s.", serviceName, serviceVersion);
    exit_ = std::make_shared<StopSignal>();
    std::thread([this] { run(); }).detach();
    return {};
}

Error Program::stop() {
    logInfo("Stopping service");
    exit_->fire();
    return {};
}

} // namespace vc
