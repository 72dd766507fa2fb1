#pragma once
// Windows details of the serial port link that tests reach.
#include "pause.hpp"
#include "serial_port.hpp"

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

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

// openSerialPort with other read time-outs than serialReadTimeouts(). It exists only for the
// service's Wine test build (a test program in tests/service/devices/ that runs the whole
// service with these time-outs); the product never uses it. Wine's serial driver completes an
// overlapped read with the product's time-outs only when the buffer is full or the line
// closes, so that build opens its ports with a short ReadIntervalTimeout to carry data over a
// pseudo-terminal.
Error openSerialPort(const std::string& name, const COMMTIMEOUTS& timeouts,
                     std::unique_ptr<SerialPort>& port);

// A read that completes with 0 bytes at once is not data: some drivers do that for ever after a
// surprise removal, and the device task would spin. "At once" is measured: the read lasted less
// than kSerialEarlyEmptyReadBound (and less than the port's read time-out). A slower empty read
// is a driver completing an idle read on its own (some do so periodically although the time-out
// is days away): it is handed on like any other. An early empty read is followed by a check of
// the port's status (ClearCommError). A driver that keeps answering that check on its stale
// handle would leave the task polling empty reads for ever: a run of
// kSerialEarlyEmptyReadRunLimit early empty reads in a row (at least 5 s with their pauses) ends
// the connection as a read error does, so the port is closed and opened again.
inline constexpr std::chrono::milliseconds kSerialEarlyEmptyReadBound{50};
inline constexpr std::chrono::milliseconds kSerialEarlyEmptyReadPause{100};
inline constexpr std::size_t kSerialEarlyEmptyReadRunLimit = 50;
// What the check works with (the seam shape of ReporterDeps); portStatus belongs to the open
// port, so it has no default. now is the clock a read is timed by.
struct EmptyReadCheckDeps {
    std::string portPath;              // for the message
    std::function<Error()> portStatus; // the port's status, or its error
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    std::function<void(std::chrono::milliseconds)> pause = pauseFor;
};
// After a read that delivered `count` bytes in `elapsed` (timed by the deps' clock), with the
// port's read time-out `readTimeout`: nothing for bytes or an empty read that was not early
// (either ends a run of early empty reads: `run`, the reads of the run so far, goes back to 0);
// otherwise the status check, whose failure is returned as the read's error; when it succeeds,
// the read counts into `run`, and the read that makes it kSerialEarlyEmptyReadRunLimit is
// returned as an error (and `run` starts again from 0); else a pause of
// kSerialEarlyEmptyReadPause before the (empty) read is handed on.
Error checkEarlyEmptyRead(std::size_t count, std::chrono::milliseconds elapsed,
                         std::chrono::milliseconds readTimeout, const EmptyReadCheckDeps& check,
                         std::size_t& run);
// One read of an open port: readOnce timed by the deps' clock (from just before it to just
// after it), then checkEarlyEmptyRead on what it delivered. A failed read is returned as is.
Error timedRead(const std::function<Error(std::size_t&)>& readOnce, std::size_t& count,
                std::chrono::milliseconds readTimeout, const EmptyReadCheckDeps& check, std::size_t& run);

// The device handle of an open port, for tests that read its settings back.
HANDLE serialPortHandle(SerialPort& port);

} // namespace vc
