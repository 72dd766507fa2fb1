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
inline constexpr std::size_t kSerialReadBufferSize = 4096;

// An open port. It belongs to the task that opened it; nothing else reads from it or closes it.
class SerialPort {
public:
    virtual ~SerialPort() = default;
    // Waits until the first byte arrives, then delivers everything already buffered, up to
    // buffer.size() bytes. count is 0 only at the platform's read time-out (Windows).
    virtual Error read(std::span<char> buffer, std::size_t& count) = 0;
    // Releases the device so it can be opened again; the port is not used afterwards.
    virtual Error close() = 0;
    // Puts back the line settings the port had when it was opened (termios and the DTR and
    // RTS lines; the DCB and time-outs on Windows), for a visitor that must leave the port as
    // it found it. The service keeps its own settings and never calls it.
    virtual Error restoreSettings() { return Error("this port cannot restore its settings"); }
};

// The device path the port name stands for on this platform.
std::string serialDevicePath(const std::string& name);

// Opens the port and applies the line settings. On error no port exists and nothing stays open.
Error openSerialPort(const std::string& name, std::unique_ptr<SerialPort>& port);

// Whether an error of openSerialPort says that another program (or task) holds the port.
bool serialPortInUse(const Error& openError);

// The line settings of an open port as the system reports them now (termios, GetCommState),
// in words: "115200 baud, 8 data bits, no parity, 1 stop bit, no flow control".
Error readBackLineSettings(SerialPort& port, std::string& text);

} // namespace vc
