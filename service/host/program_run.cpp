#include "config.hpp"
#include "devices.hpp"
#include "healthcheck.hpp"
#include "log.hpp"
#include "process.hpp"
#include "program.hpp"
#include "restapi.hpp"

#include <thread>

namespace vc {

void Program::run() {
    std::shared_ptr<StopSignal> stop = exit_;
    conf.Load(configPath_);
    if (Error err = formRestAPIURL(conf.ServerURL, conf.ClientID, restAPIURL)) {
        logError("Can not parse ServerURL:", err);
        exitProcess(1);
    }
    std::thread(healthCheck).detach();
    if (conf.Desko.Enabled) std::thread(deskoStartReading).detach();
    if (conf.Irtemp.Enabled) std::thread(irtempStartReading, conf.Irtemp.Port).detach();
    if (conf.CodeReader.Enabled) std::thread(codeReaderStartReading, conf.CodeReader.Port).detach();
    stop->wait();
}

} // namespace vc
