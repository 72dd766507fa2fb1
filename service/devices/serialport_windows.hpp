#pragma once
// Windows details of the serial port link that tests reach.
#include "serialport.hpp"

#include <windows.h>

namespace vc {

// The read time-outs every open applies: ReadIntervalTimeout and ReadTotalTimeoutMultiplier
// MAXDWORD, ReadTotalTimeoutConstant MAXDWORD-1, no write time-outs; a read waits for the
// first byte and then completes at once with what is buffered.
COMMTIMEOUTS serialReadTimeouts();

// TEST SEAM for runs under Wine; the product never calls it. Wine's serial driver completes an
// overlapped read with the production time-outs only when the buffer is full or the line
// closes, so a test program replaces them (typically with a short ReadIntervalTimeout) to
// carry data over a pseudo-terminal. Call before the first port is opened, before any task
// starts; later opens apply the given values.
void overrideSerialReadTimeoutsForWineTests(const COMMTIMEOUTS& timeouts);

// The device handle of an open port, for tests that read its settings back.
HANDLE serialPortHandle(tSerialPort& port);

} // namespace vc
