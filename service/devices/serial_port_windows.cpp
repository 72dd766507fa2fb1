/*
 * Implements the serial port on Windows with overlapped reads. openSerialPort checks the name,
 * opens the device unshared, notes the settings it found and applies the line settings and
 * time-outs; the port object then owns the device handle and the event. A read runs through
 * timedRead, which times readOnce and lets checkEarlyEmptyRead judge a read that came back empty
 * too soon. A run of such reads becomes an error, so the caller can close the port and open it
 * again. The run is counted in the port object and therefore spans calls.
 */
#include "serial_port_windows.hpp"
#include "serial_port_name.hpp"

#include "text_conv.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <thread>

namespace vc {

namespace {

// This combination makes a read return at once with what is buffered, or else wait for the first
// byte. The wait ends empty after MAXDWORD - 1 = 4294967294 ms, about 49.7 days. The constant must
// stay below MAXDWORD for this behaviour. Writes have no time-out.
constexpr COMMTIMEOUTS kProductionReadTimeouts = {MAXDWORD, MAXDWORD, MAXDWORD - 1, 0, 0};

Error systemError(const std::string& what, const std::string& path, DWORD code) {
    return Error(what + " " + path + ": " + systemErrorText(code));
}

// What the port had before the open changed it; each part only when the driver gave it.
struct FoundSettings {
    std::optional<DCB> line;
    std::optional<COMMTIMEOUTS> timeouts;
};

class WindowsSerialPort : public SerialPort {
public:
    WindowsSerialPort(HANDLE device, HANDLE event, std::string path, std::chrono::milliseconds readTimeLimit,
                      FoundSettings found)
        : device_(device), event_(event), path_(std::move(path)), readTimeLimit_(readTimeLimit), found_(found) {
        check_.portPath = path_;
        // Asks the driver for its state; a failing call means that the device no longer answers.
        // The lambda holds this, so the object must stay where it was built, as it does behind the
        // unique_ptr from openSerialPort.
        check_.portStatus = [this]() -> Error {
            DWORD errors = 0;
            COMSTAT status;
            if (!::ClearCommError(device_, &errors, &status))
                return systemError("ClearCommError", path_, ::GetLastError());
            return {};
        };
    }
    ~WindowsSerialPort() override {
        if (device_ != INVALID_HANDLE_VALUE) close();
    }

    Error read(std::span<char> buffer, std::size_t& count) override {
        return timedRead([&](std::size_t& n) { return readOnce(buffer, n); }, count, readTimeLimit_, check_,
                         earlyEmptyRun_);
    }

    Error close() override {
        HANDLE device = device_, event = event_;
        // Both handles are marked invalid first, so a second close or the destructor does nothing.
        device_ = event_ = INVALID_HANDLE_VALUE;
        if (device == INVALID_HANDLE_VALUE) return {};
        Error err;
        // The error is taken before the event is closed, which could replace the last-error code.
        if (!::CloseHandle(device)) err = systemError("close", path_, ::GetLastError());
        ::CloseHandle(event);
        return err;
    }

    HANDLE device() const { return device_; }

    // The DCB holds DTR and RTS control too: setting it back puts the lines back.
    Error restoreSettings() override {
        if (device_ == INVALID_HANDLE_VALUE) return Error("restore " + path_ + ": the port is closed");
        // The open goes on when the driver does not give its settings, so there may be nothing to
        // put back.
        if (!found_.line) return Error("restore " + path_ + ": the settings before the open could not be read");
        DCB line = *found_.line;
        if (!::SetCommState(device_, &line)) return systemError("restore (SetCommState)", path_, ::GetLastError());
        if (found_.timeouts) {
            COMMTIMEOUTS timeouts = *found_.timeouts;
            if (!::SetCommTimeouts(device_, &timeouts))
                return systemError("restore (SetCommTimeouts)", path_, ::GetLastError());
        }
        return {};
    }

private:
    // One overlapped read: the whole buffer, completed when the time-outs say.
    Error readOnce(std::span<char> buffer, std::size_t& count) {
        count = 0;
        if (device_ == INVALID_HANDLE_VALUE) return Error("read " + path_ + ": the port is closed");
        if (!::ResetEvent(event_)) return systemError("read", path_, ::GetLastError());
        // The system writes to ov and to the buffer until the read completes. Both must therefore
        // stay alive, which the waiting GetOverlappedResult below ensures for a read that is
        // pending.
        OVERLAPPED ov;
        ZeroMemory(&ov, sizeof ov);
        ov.hEvent = event_;
        DWORD n = 0;
        DWORD size = DWORD(buffer.size());
        if (!::ReadFile(device_, buffer.data(), size, &n, &ov)) {
            DWORD e = ::GetLastError();
            // ERROR_IO_PENDING only says that the read is still under way; other codes are real
            // failures.
            if (e != ERROR_IO_PENDING) {
                count = n;
                return systemError("read", path_, e);
            }
            if (!::GetOverlappedResult(device_, &ov, &n, TRUE)) {
                count = n;
                return systemError("read", path_, ::GetLastError());
            }
        }
        count = n;
        return {};
    }

    HANDLE device_;
    HANDLE event_;
    std::string path_;
    std::chrono::milliseconds readTimeLimit_; // serialReadTimeLimit of the port's time-outs
    EmptyReadCheckDeps check_;      // the early-empty-read check and the clock reads are timed by
    std::size_t earlyEmptyRun_ = 0; // early empty reads in a row so far
    FoundSettings found_;
};

} // namespace

DCB serialLineSettings() {
    DCB dcb;
    // Zeroing leaves the flow-control switches off, and fNull too, so zero bytes in the input are
    // kept.
    ZeroMemory(&dcb, sizeof dcb);
    dcb.DCBlength = sizeof(DCB); // 28
    dcb.BaudRate = 115200;
    // Windows supports only binary mode, so this must be set.
    dcb.fBinary = 1;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    // SetCommState refuses a DCB whose XonChar equals XoffChar (USB CDC and virtual-COM drivers
    // answer ERROR_INVALID_PARAMETER), so both carry their usual values; with fOutX and fInX
    // off they never act on the line.
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    return dcb;
}
// Stops the build if packing options change the layout that the system calls expect.
static_assert(sizeof(DCB) == 28);

COMMTIMEOUTS serialReadTimeouts() { return kProductionReadTimeouts; }

// The longest time a read may wait for its first byte. The multiplier only helps to tell whether a
// total time-out exists and is not added; the production values give 4294967294 ms.
std::chrono::milliseconds serialReadTimeLimit(const COMMTIMEOUTS& t) {
    if (t.ReadTotalTimeoutConstant == 0 && t.ReadTotalTimeoutMultiplier == 0)
        return std::chrono::milliseconds::max(); // no total time-out: only data ends a read
    return std::chrono::milliseconds(t.ReadTotalTimeoutConstant);
}

// Tells an ordinary empty read from one that returned too early. Data, or a wait that reached the
// smaller of the bound and the read time-out, ends the run. Taking the smaller value matters for
// short time-outs: with 10 ms and a larger bound, an empty read after 10 ms is a normal time-out.
// Otherwise the driver is asked first, and its error is returned at once.
Error checkEarlyEmptyRead(std::size_t count, std::chrono::milliseconds elapsed,
                         std::chrono::milliseconds readTimeout, const EmptyReadCheckDeps& check,
                         std::size_t& run) {
    if (count > 0 || elapsed >= std::min(kSerialEarlyEmptyReadBound, readTimeout)) {
        run = 0;
        return {};
    }
    if (Error err = check.portStatus()) return err;
    // With a limit of N, the early empty reads 1 to N - 1 pause and succeed, and number N fails.
    // The count restarts so that the error is given once per run.
    if (++run >= kSerialEarlyEmptyReadRunLimit) {
        run = 0;
        return Error("read " + check.portPath + ": " + std::to_string(kSerialEarlyEmptyReadRunLimit) +
                     " empty reads in a row, though the driver reports no error (as some do after the "
                     "device was unplugged); the port is closed and opened again");
    }
    // Without this pause, a driver that keeps returning empty reads at once would make the
    // caller's read loop spin.
    check.pause(kSerialEarlyEmptyReadPause);
    return {};
}

Error timedRead(const std::function<Error(std::size_t&)>& readOnce, std::size_t& count,
                std::chrono::milliseconds readTimeout, const EmptyReadCheckDeps& check, std::size_t& run) {
    const auto start = check.now();
    // A failed read is returned as it is; it is not timed and leaves the run count unchanged.
    if (Error err = readOnce(count)) return err;
    // The cast drops fractions, so a read of 0.6 ms counts as 0 ms.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(check.now() - start);
    return checkEarlyEmptyRead(count, elapsed, readTimeout, check, run);
}

// The port keeps ownership of the handle, so the caller must not close it. A closed port and a
// port of another class both give INVALID_HANDLE_VALUE.
HANDLE serialPortHandle(SerialPort& port) {
    auto* p = dynamic_cast<WindowsSerialPort*>(&port);
    return p ? p->device() : INVALID_HANDLE_VALUE;
}

std::string serialDevicePath(const std::string& name) {
    // "COM10" becomes \\.\COM10. Without the prefix, Windows opens only COM1 to COM9 by their
    // plain names. A name that already begins with a backslash is kept.
    if (name.empty() || name.front() == '\\') return name;
    return "\\\\.\\" + name;
}

Error openSerialPort(const std::string& name, std::unique_ptr<SerialPort>& port) {
    return openSerialPort(name, serialReadTimeouts(), port);
}

Error openSerialPort(const std::string& name, const COMMTIMEOUTS& readTimeouts,
                     std::unique_ptr<SerialPort>& port) {
    port.reset();
    // As SYSTEM, a name from config.ini opens nothing but a serial port.
    if (Error err = checkSerialPortName(name)) return err;
    std::string path = serialDevicePath(name);
    // Share mode 0: a port already open elsewhere fails here.
    HANDLE device = ::CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED,
                                  nullptr);
    if (device == INVALID_HANDLE_VALUE) return systemError("open", path, ::GetLastError());
    // Must be called directly after the failing call, because it reads the last-error code; it
    // does so before CloseHandle can change it.
    auto fail = [&](const char* what) {
        Error err = systemError(what, path, ::GetLastError());
        ::CloseHandle(device);
        return err;
    };
    // What the port had, for restoreSettings; the service's open does not depend on it.
    FoundSettings found;
    DCB before;
    ZeroMemory(&before, sizeof before);
    before.DCBlength = sizeof before;
    // Must come before SetCommState and SetCommTimeouts, which replace these values.
    if (::GetCommState(device, &before)) found.line = before;
    if (COMMTIMEOUTS t; ::GetCommTimeouts(device, &t)) found.timeouts = t;
    DCB dcb = serialLineSettings();
    if (!::SetCommState(device, &dcb)) return fail("SetCommState");
    // The recommended sizes, in bytes, of the driver's input and output queues.
    if (!::SetupComm(device, 64, 64)) return fail("SetupComm");
    COMMTIMEOUTS timeouts = readTimeouts;
    if (!::SetCommTimeouts(device, &timeouts)) return fail("SetCommTimeouts");
    // A manual-reset event, not signalled at the start; readOnce resets it before each read.
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) return fail("CreateEvent");
    port = std::make_unique<WindowsSerialPort>(device, event, std::move(path),
                                               serialReadTimeLimit(readTimeouts), found);
    return {};
}

bool serialPortInUse(const Error& openError) {
    // Windows refuses a second open of a serial port with ERROR_ACCESS_DENIED. Both texts come
    // from systemErrorText, so the comparison does not depend on the system's language.
    return openError && openError.message().ends_with(": " + systemErrorText(ERROR_ACCESS_DENIED));
}

Error readBackLineSettings(SerialPort& port, std::string& text) {
    HANDLE device = serialPortHandle(port);
    if (device == INVALID_HANDLE_VALUE) return Error("the port is not open");
    DCB dcb;
    ZeroMemory(&dcb, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(device, &dcb)) return Error("GetCommState: " + systemErrorText(::GetLastError()));
    char digits[16];
    // The largest 32-bit rate has 10 digits, so 16 characters are enough. No terminating zero is
    // written, hence the assignment by range.
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, static_cast<unsigned long>(dcb.BaudRate));
    text.assign(digits, ec == std::errc() ? end : digits);
    text += " baud, ";
    // The remainder keeps this to one digit whatever the driver reports; 8 data bits give "8".
    text += char('0' + (dcb.ByteSize % 10));
    text += " data bits, ";
    static constexpr const char* parities[] = {"no parity, ", "odd parity, ", "even parity, ",
                                               "mark parity, ", "space parity, "};
    // The table follows the Windows values, from NOPARITY = 0 to SPACEPARITY = 4; the test keeps
    // other values from reading past its end.
    text += dcb.Parity < 5 ? parities[dcb.Parity] : "unknown parity, ";
    text += dcb.StopBits == ONESTOPBIT ? "1 stop bit, " : dcb.StopBits == TWOSTOPBITS ? "2 stop bits, " : "1.5 stop bits, ";
    // Handshaking on RTS or DTR counts as flow control too; a line that is merely held high or low
    // does not.
    bool flow = dcb.fOutxCtsFlow || dcb.fOutxDsrFlow || dcb.fOutX || dcb.fInX ||
                dcb.fRtsControl == RTS_CONTROL_HANDSHAKE || dcb.fDtrControl == DTR_CONTROL_HANDSHAKE;
    text += flow ? "flow control on" : "no flow control";
    return {};
}

} // namespace vc
