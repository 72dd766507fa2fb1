#pragma once
// The serial port link shared by the code reader and the thermometer: a port opened by its
// configured name with fixed line settings (115200 baud, 8 data bits, no parity, 1 stop bit,
// DTR raised, RTS low, no flow control, raw bytes), blocking reads, one close. One source file
// per platform implements it (serial_port_posix.cpp, serial_port_windows.cpp).
#include "error.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace vc {

// Each device task reads into a buffer of this size.
inline constexpr std::size_t serialReadBufferSize = 4096;

// An open port. It belongs to the task that opened it; nothing else reads from it or closes it.
class SerialPort {
public:
    virtual ~SerialPort() = default;
    // Waits until the first byte arrives, then delivers everything already buffered, up to
    // buffer.size() bytes. count is 0 only at the platform's read time-out (Windows).
    virtual Error read(std::span<char> buffer, std::size_t& count) = 0;
    // Releases the device so it can be opened again; the port is not used afterwards.
    virtual Error close() = 0;
};

// The device path the port name stands for on this platform.
std::string serialDevicePath(const std::string& name);

// A read that completes with 0 bytes long before the port's read time-out is not data: some
// drivers do that for ever after a surprise removal, and the device task would spin. Such a
// read is followed by a check of the port's status (Windows: ClearCommError). A driver that
// keeps answering that check on its stale handle would leave the task polling empty reads for
// ever: a run of serialEarlyEmptyReadRunLimit early empty reads in a row (at least 5 s with
// their pauses) ends the connection as a read error does, so the port is closed and opened
// again.
inline constexpr std::chrono::milliseconds serialEarlyEmptyReadPause{100};
inline constexpr std::size_t serialEarlyEmptyReadRunLimit = 50;
struct EmptyReadCheck {
    std::string portPath;                                  // for the message
    std::function<Error()> portStatus;                     // the port's status, or its error
    std::function<void(std::chrono::milliseconds)> pause;  // waits that long
};
// After a read that delivered `count` bytes in `elapsed`, with the port's read time-out
// `readTimeout`: nothing for bytes or a read that lasted the time-out (either ends a run of
// early empty reads: `run`, the reads of the run so far, goes back to 0); otherwise the
// status check, whose failure is returned as the read's error; when it succeeds, the read
// counts into `run`, and the read that makes it serialEarlyEmptyReadRunLimit is returned as
// an error (and `run` starts again from 0); else a pause of serialEarlyEmptyReadPause before
// the (empty) read is handed on.
Error checkEarlyEmptyRead(std::size_t count, std::chrono::milliseconds elapsed,
                         std::chrono::milliseconds readTimeout, const EmptyReadCheck& check,
                         std::size_t& run);

// Opens the port and applies the line settings. On error no port exists and nothing stays open.
Error openSerialPort(const std::string& name, std::unique_ptr<SerialPort>& port);

// Whether an error of openSerialPort says that another program (or task) holds the port.
bool serialPortInUse(const Error& openError);

// The line settings of an open port as the system reports them now (termios, GetCommState),
// in words: "115200 baud, 8 data bits, no parity, 1 stop bit, no flow control".
Error readBackLineSettings(SerialPort& port, std::string& text);

} // namespace vc
