#include "config.hpp"
#include "devices.hpp"
#include "health_check.hpp"
#include "log.hpp"
#include "process.hpp"
#include "program.hpp"
#include "senders.hpp"

#include <thread>

namespace vc {

void Program::run() {
    std::shared_ptr<StopSignal> stop = exit_;
    conf.load(configPath_);
    if (Error err = formRestAPIURL(conf.serverURL, conf.clientID, restAPIURL)) {
        logError("Can not parse ServerURL:", err);
        exitProcess(1);
    }
    std::thread(healthCheck).detach();
    if (conf.desko.enabled) std::thread(deskoStartReading).detach();
    if (conf.irtemp.enabled) std::thread(irtempStartReading, conf.irtemp.port).detach();
    if (conf.codeReader.enabled) std::thread(codeReaderStartReading, conf.codeReader.port).detach();
    stop->wait();
}

} // namespace vc
