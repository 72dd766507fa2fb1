#pragma once
// Windows details of the serial port link that tests reach.
#include "serial_port.hpp"

#include <windows.h>

#include <chrono>

namespace vc {

// The line settings every open hands to SetCommState: DCBlength 28, 115200 baud, fBinary,
// DTR enabled, RTS disabled, 8 data bits, no parity, 1 stop bit, XonChar 0x11 (DC1) and
// XoffChar 0x13 (DC3); every other flag, limit and special character 0 (no handshake, no
// XON/XOFF, no parity check, no error replacement, no NUL discarding, no abort on error).
DCB serialLineSettings();

// The read time-outs every open applies: ReadIntervalTimeout and ReadTotalTimeoutMultiplier
// MAXDWORD, ReadTotalTimeoutConstant MAXDWORD-1, no write time-outs; a read waits for the
// first byte and then completes at once with what is buffered.
COMMTIMEOUTS serialReadTimeouts();

// How long a read may last before it completes with 0 bytes by the time-outs: the total
// time-out constant (the multiplier, when not 0, is MAXDWORD with ReadIntervalTimeout MAXDWORD,
// which waits for the first byte up to the constant); no limit without a total time-out.
std::chrono::milliseconds serialReadTimeLimit(const COMMTIMEOUTS& timeouts);

// TEST SEAM for runs under Wine; the product never calls it. Wine's serial driver completes an
// overlapped read with the production time-outs only when the buffer is full or the line
// closes, so a test program replaces them (typically with a short ReadIntervalTimeout) to
// carry data over a pseudo-terminal. Call before the first port is opened, before any task
// starts; later opens apply the given values.
void overrideSerialReadTimeoutsForWineTests(const COMMTIMEOUTS& timeouts);

// The device handle of an open port, for tests that read its settings back.
HANDLE serialPortHandle(SerialPort& port);

} // namespace vc
