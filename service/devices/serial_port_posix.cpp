/*
 * Implements the serial port on POSIX systems with termios. openSerialPort takes the device for
 * exclusive use, notes the settings it found, applies raw 115200 baud 8N1 and reads the settings
 * back before it hands out a port. From then on the port object owns the descriptor: reads block
 * until data comes, and close gives up the exclusive mark and the descriptor. Errors carry the
 * step and the device path in their text, and serialPortInUse depends on that text.
 */
#include "serial_port.hpp"

#include <cerrno>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace vc {

namespace {

// Shared by openSerialPort, which ends its message with this text, and serialPortInUse, which
// looks for it there.
constexpr const char* kInUseText = "the port is in use by another program or task";

// The caller passes the code because calls made in between may change errno. A missing device
// gives, for instance, "open /dev/ttyUSB0: No such file or directory".
Error systemError(const std::string& what, const std::string& path, int code) {
    return Error(what + " " + path + ": " + std::strerror(code));
}

// Raw 8-bit bytes, 115200 baud, 8N1, no flow control or translation of any kind; a read waits
// for the first byte and then returns what is buffered.
void makeRaw(termios& t) {
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR |
                           ICRNL | IXON | IXOFF | IXANY | IMAXBEL);
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // CLOCAL makes the port ignore the carrier line, so a device that does not raise it can still
    // be read. HUPCL lowers the modem lines at the last close.
    t.c_cflag |= CS8 | CREAD | CLOCAL | HUPCL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
}

// Needed because tcsetattr reports success when it could apply just some of the changes. Only the
// settings that decide how bytes arrive are compared, so a driver may differ in other flags.
bool settingsTook(const termios& want, const termios& got) {
    const tcflag_t cflagBits = CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL | CREAD;
    return cfgetispeed(&got) == B115200 && cfgetospeed(&got) == B115200 &&
           (got.c_cflag & cflagBits) == (want.c_cflag & cflagBits) &&
           (got.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP)) == 0 &&
           (got.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) == 0 && got.c_cc[VMIN] == 1 &&
           got.c_cc[VTIME] == 0;
}

// What the port had before the open changed it.
struct FoundSettings {
    termios line{};
    std::optional<int> modemLines; // TIOCMGET; none where the driver has no modem lines
};

class PosixSerialPort : public SerialPort {
public:
    PosixSerialPort(int fd, std::string path, FoundSettings found)
        : fd_(fd), path_(std::move(path)), found_(found) {}
    // Covers a port dropped without a close; an error from close is lost here.
    ~PosixSerialPort() override {
        if (fd_ >= 0) close();
    }

    // The buffer must not be empty: a read of zero bytes returns 0, which is taken for a
    // disconnected device.
    Error read(std::span<char> buffer, std::size_t& count) override {
        count = 0;
        if (fd_ < 0) return Error("read " + path_ + ": the port is closed");
        for (;;) {
            ssize_t n = ::read(fd_, buffer.data(), buffer.size());
            if (n > 0) {
                count = std::size_t(n);
                return {};
            }
            if (n == 0) // VMIN=1 has no time-out: end of file means the line is gone
                return Error("read " + path_ + ": the device was disconnected (end of file)");
            // A signal that interrupts the wait is no failure of the port, so the read starts
            // again.
            if (errno != EINTR) return systemError("read", path_, errno);
        }
    }

    int fd() const { return fd_; }

    Error restoreSettings() override {
        if (fd_ < 0) return Error("restore " + path_ + ": the port is closed");
        if (::tcsetattr(fd_, TCSANOW, &found_.line) != 0) return systemError("restore", path_, errno);
        // Skipped when the driver gave no modem lines at the open.
        if (found_.modemLines && ::ioctl(fd_, TIOCMSET, &*found_.modemLines) != 0)
            return systemError("restore the modem lines of", path_, errno);
        return {};
    }

    Error close() override {
        int fd = fd_;
        // Cleared before the system calls, so a second close, or the destructor after a close,
        // does nothing and cannot hit a descriptor number that has since been reused.
        fd_ = -1;
        if (fd < 0) return {};
        ::ioctl(fd, TIOCNXCL); // the exclusive-use mark outlives the descriptor otherwise
        // An interrupted close is not repeated: on Linux the descriptor is already released by
        // then.
        if (::close(fd) != 0 && errno != EINTR) return systemError("close", path_, errno);
        return {};
    }

private:
    int fd_;
    std::string path_;
    FoundSettings found_;
};

} // namespace

std::string serialDevicePath(const std::string& name) {
    // "ttyUSB0" becomes "/dev/ttyUSB0", and a name that begins with a slash is kept. An empty name
    // stays empty so that openSerialPort can refuse it instead of opening "/dev/".
    if (name.empty() || name.front() == '/') return name;
    return "/dev/" + name;
}

Error openSerialPort(const std::string& name, std::unique_ptr<SerialPort>& port) {
    port.reset();
    std::string path = serialDevicePath(name);
    if (path.empty()) return Error("open: no port name is configured");
    // Non-blocking only while opening, so a line without carrier cannot hold the open.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return systemError("open", path, errno);
    // The Error argument is built before the descriptor is closed, so it still describes the step
    // that failed. Closing also drops the flock lock.
    auto fail = [&](Error err) {
        ::close(fd);
        return err;
    };
    // The exclusive open: a lock holds against every other opener, root included; TIOCEXCL
    // also turns away programs that do not lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        if (e == EWOULDBLOCK)
            return fail(Error("open " + path + ": " + kInUseText));
        return fail(systemError("lock", path, e));
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return fail(systemError("configure", path, errno));
    // Taken before anything is changed; restoreSettings later puts back exactly these values.
    FoundSettings found{t, std::nullopt};
    if (int lines = 0; ::ioctl(fd, TIOCMGET, &lines) == 0) found.modemLines = lines;
    // From here on, a failing step must clear the mark with TIOCNXCL before it closes the
    // descriptor.
    if (::ioctl(fd, TIOCEXCL) != 0) return fail(systemError("configure", path, errno));
    termios want = t;
    makeRaw(want);
    if (::tcsetattr(fd, TCSANOW, &want) != 0) {
        // Saved first, since the ioctl below may overwrite errno.
        int e = errno;
        ::ioctl(fd, TIOCNXCL);
        return fail(systemError("configure", path, e));
    }
    termios got{};
    if (::tcgetattr(fd, &got) != 0 || !settingsTook(want, got)) {
        ::ioctl(fd, TIOCNXCL);
        return fail(Error("configure " + path +
                          ": the driver did not take 115200 baud, 8 data bits, no parity, 1 stop "
                          "bit, no flow control"));
    }
    // DTR up, RTS down where the driver has modem lines (a pseudo-terminal has none).
    int dtr = TIOCM_DTR, rts = TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &dtr);
    ::ioctl(fd, TIOCMBIC, &rts);
    // Blocking mode must return before the port is handed out: on a non-blocking descriptor a read
    // without data fails with EAGAIN, and PosixSerialPort::read would report that as an error.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        int e = errno;
        ::ioctl(fd, TIOCNXCL);
        return fail(systemError("configure", path, e));
    }
    port = std::make_unique<PosixSerialPort>(fd, std::move(path), found);
    return {};
}

bool serialPortInUse(const Error& openError) {
    return openError && openError.message().ends_with(std::string(": ") + kInUseText);
}

Error readBackLineSettings(SerialPort& port, std::string& text) {
    // A port of another class gives a null pointer and is answered like a closed one.
    auto* p = dynamic_cast<PosixSerialPort*>(&port);
    if (!p || p->fd() < 0) return Error("the port is not open");
    termios t{};
    if (::tcgetattr(p->fd(), &t) != 0) return Error(std::string("tcgetattr: ") + std::strerror(errno));
    struct Speed {
        speed_t code;
        const char* text;
    };
    static constexpr Speed speeds[] = {{B9600, "9600"},     {B19200, "19200"},   {B38400, "38400"},
                                       {B57600, "57600"},   {B115200, "115200"}, {B230400, "230400"}};
    text = "unknown";
    // Only the input speed is looked up; one that is missing from the table reads "unknown baud".
    for (const Speed& s : speeds)
        if (cfgetispeed(&t) == s.code) text = s.text;
    text += " baud, ";
    switch (t.c_cflag & CSIZE) {
    case CS5: text += "5"; break;
    case CS6: text += "6"; break;
    case CS7: text += "7"; break;
    default: text += "8";
    }
    text += " data bits, ";
    // PARODD has a meaning only while PARENB is set, so it is tested second.
    text += (t.c_cflag & PARENB) ? ((t.c_cflag & PARODD) ? "odd parity, " : "even parity, ") : "no parity, ";
    text += (t.c_cflag & CSTOPB) ? "2 stop bits, " : "1 stop bit, ";
    bool flow = (t.c_cflag & CRTSCTS) || (t.c_iflag & (IXON | IXOFF));
    text += flow ? "flow control on" : "no flow control";
    if (t.c_lflag & (ICANON | ECHO)) text += ", not raw";
    return {};
}

} // namespace vc
