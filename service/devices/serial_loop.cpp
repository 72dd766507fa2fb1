/*
 * Keeps one serial device connected: each turn opens the port, passes the bytes of every
 * successful read to the handler, and closes the port after the first failed read. The handler is
 * held by reference and must outlive the loop.
 */
#include "serial_loop.hpp"

#include "log.hpp"

#include <string>

namespace vc {

SerialConnectionLoop::SerialConnectionLoop(std::string portName, SerialHandler& handler,
                                           SerialLoopDeps deps)
    : portName_(std::move(portName)), handler_(handler), deps_(std::move(deps)),
      buffer_(new char[kSerialReadBufferSize]) {}

void SerialConnectionLoop::turn() {
    std::unique_ptr<SerialPort> port;
    if (Error err = deps_.open(portName_, port)) {
        if (!openFailureReported_) logErrorf("Open serial port: %s", err);
        deps_.pause(kSerialOpenRetryDelay);
        openFailureReported_ = true;
        return;
    }
    logInfo("Serial port opened.");
    handler_.startConnection();
    for (;;) {
        std::size_t count = 0;
        Error err = port->read(std::span<char>(buffer_.get(), kSerialReadBufferSize), count);
        if (err) {
            logErrorf("Read from serial: %s", err);
            break;
        }
        // The view points into the buffer that the next read overwrites, so a handler must copy
        // what it wants to keep.
        handler_.take(std::string_view(buffer_.get(), count));
    }
    deps_.pause(kSerialReadFailurePause);
    if (Error err = port->close())
        logErrorf("Close serial port: %s", err);
    else
        logInfo("Serial port closed.");
    // A connection ends the run of failures, so the next failed open is logged again.
    openFailureReported_ = false;
}

void SerialConnectionLoop::run() {
    for (;;) turn();
}

void serialStartReading(const std::string& portName, SerialHandler& handler, SerialLoopDeps deps) {
    SerialConnectionLoop(portName, handler, std::move(deps)).run();
}

} // namespace vc
