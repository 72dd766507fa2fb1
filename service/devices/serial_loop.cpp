#include "serial_loop.hpp"

#include "log.hpp"

#include <string>

namespace vc {

SerialConnectionLoop::SerialConnectionLoop(std::string portName, SerialHandler& handler,
                                           SerialLoopEnv env)
    : portName_(std::move(portName)), handler_(handler), env_(std::move(env)),
      buffer_(new char[serialReadBufferSize]) {}

void SerialConnectionLoop::turn() {
    std::unique_ptr<SerialPort> port;
    if (Error err = env_.open(portName_, port)) {
        if (!openFailureReported_) logErrorf("Open serial port: %s", err);
        env_.pause(kSerialOpenRetryDelay);
        openFailureReported_ = true;
        return;
    }
    logInfo("Serial port opened.");
    handler_.startConnection();
    for (;;) {
        std::size_t count = 0;
        Error err = port->read(std::span<char>(buffer_.get(), serialReadBufferSize), count);
        if (err) {
            logErrorf("Read from serial: %s", err);
            break;
        }
        handler_.take(std::string_view(buffer_.get(), count));
    }
    env_.pause(serialReadFailurePause);
    if (Error err = port->close())
        logErrorf("Close serial port: %s", err);
    else
        logInfo("Serial port closed.");
    openFailureReported_ = false;
}

void SerialConnectionLoop::run() {
    for (;;) turn();
}

Error checkEarlyEmptyRead(std::size_t count, std::chrono::milliseconds elapsed,
                         std::chrono::milliseconds readTimeout, const EmptyReadCheck& check,
                         std::size_t& run) {
    if (count > 0 || elapsed >= readTimeout) {
        run = 0;
        return {};
    }
    if (Error err = check.portStatus()) return err;
    if (++run >= serialEarlyEmptyReadRunLimit) {
        run = 0;
        return Error("read " + check.portPath + ": " + std::to_string(serialEarlyEmptyReadRunLimit) +
                     " empty reads in a row, though the driver reports no error (as some do after the "
                     "device was unplugged); the port is closed and opened again");
    }
    check.pause(serialEarlyEmptyReadPause);
    return {};
}

void serialStartReading(const std::string& portName, SerialHandler& handler) {
    SerialConnectionLoop(portName, handler).run();
}

} // namespace vc
