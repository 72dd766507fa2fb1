#pragma once
// Which serial port names the service, the setup helper and the check accept: one rule, one
// message. On Windows the SYSTEM service opens the name it is given, and a network path, a pipe
// or another device's path would make it open that with the machine's account; only COMn and
// \\.\COMn are serial ports there. On Linux a port is a device path (/dev/ttyUSB0, a
// /dev/serial/by-id link), which any name may be.
#include "error.hpp"

#include <string_view>

namespace vc {

// The Windows rule, on every platform (so it is tested everywhere): COMn or \\.\COMn, any case,
// n from 1 up in at most four digits without a leading 0. The error quotes the name and says
// what to give.
Error checkComPortName(std::string_view name);

// This platform's rule: checkComPortName on Windows; on Linux every name passes.
Error checkSerialPortName(std::string_view name);

} // namespace vc
