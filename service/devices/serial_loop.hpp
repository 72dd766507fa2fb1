#pragma once
// The connection loop that each serial device task runs for the life of the process: open
// (retrying every 5 s), read until a read fails, pause 1 s, close once, open again at once.
// The device supplies its handling of the received bytes as a SerialHandler.
#include "pause.hpp"
#include "serial_port.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vc {

// A device's handling of its port's input; pure code, run on the device task.
class SerialHandler {
public:
    virtual ~SerialHandler() = default;
    // A connection starts: fresh per-connection state.
    virtual void startConnection() = 0;
    // The bytes of one successful read (0 to 4096; 0 only at the read time-out).
    virtual void take(std::string_view bytes) = 0;
};

inline constexpr std::chrono::milliseconds kSerialOpenRetryDelay{5000};
inline constexpr std::chrono::milliseconds kSerialReadFailurePause{1000};

// What the loop needs from outside (the seam shape of ReporterDeps); tests replace the pause
// (and may replace the opener).
struct SerialLoopDeps {
    std::function<Error(const std::string&, std::unique_ptr<SerialPort>&)> open = openSerialPort;
    std::function<void(std::chrono::milliseconds)> pause = pauseFor;
};

class SerialConnectionLoop {
public:
    SerialConnectionLoop(std::string portName, SerialHandler& handler, SerialLoopDeps deps = {});

    // One turn of the loop: an open attempt; when it fails, its log line (first of a run only)
    // and the retry delay; when it succeeds, the whole connection up to and including its close.
    void turn();
    [[noreturn]] void run();

private:
    std::string portName_;
    SerialHandler& handler_;
    SerialLoopDeps deps_;
    bool openFailureReported_ = false;
    std::unique_ptr<char[]> buffer_;
};

// The device task body: the connection loop, by default with the real port and real pauses.
[[noreturn]] void serialStartReading(const std::string& portName, SerialHandler& handler,
                                     SerialLoopDeps deps = {});

} // namespace vc
