// The serial port link on real pseudo-terminals: the test holds the master end, the port
// under test opens the slave end like a serial device.
#include "log_capture.hpp"
#include "serial_loop.hpp"
#include "serial_port.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <mutex>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace vc {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// A pseudo-terminal whose slave starts in the kernel's cooked mode at 9600 baud, 7E2 with
// hardware and software flow control, so everything the port sets must be set by the port.
class Pty {
public:
    // Sets the opposite of what the port should end up with. A setting the port forgot to change
    // then shows up in the tests instead of matching by luck.
    Pty() {
        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
        // process.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        // ptsname returns a buffer that a later call may overwrite, so the path is copied at once.
        path_ = ::ptsname(master_);
        termios t{};
        ::tcgetattr(master_, &t);
        // CSIZE is a field of several bits and has to be cleared first: OR-ing CS7 onto CS8 would
        // leave CS8.
        t.c_cflag = (t.c_cflag & ~tcflag_t(CSIZE)) | CS7 | PARENB | CSTOPB | CRTSCTS;
        // ICRNL would turn a received CR into LF, and ISTRIP would drop the top bit of each byte.
        t.c_iflag |= IXON | IXOFF | ICRNL | ISTRIP | INPCK;
        // With ICANON a read waits for a complete line, and ISIG takes ^C out of the data.
        t.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
        t.c_oflag |= OPOST;
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
        ::tcsetattr(master_, TCSANOW, &t);
    }
    ~Pty() { closeMaster(); }
    // Two copies would close the same descriptor twice.
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& path() const { return path_; }
    // The slave's settings (a pty's two ends share them).
    termios settings() const {
        termios t{};
        EXPECT_EQ(::tcgetattr(master_, &t), 0);
        return t;
    }
    // A partial write fails the check. The assertion leaves send() but not the test that called
    // it.
    void send(std::string_view bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Stands for pulling the plug: reads on the slave end then fail. Setting master_ to -1 lets
    // the destructor run afterwards without closing a descriptor number that may be in use again.
    void closeMaster() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    std::string path_;
};

// Bytes waiting in the slave's input queue, seen through a descriptor the test opened itself.
class InputQueue {
public:
    // This end asks for the number of waiting bytes and never reads them, so it takes nothing away
    // from the port under test. Both tests that use it create it before they open the port.
    explicit InputQueue(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK)) {
        EXPECT_GE(fd_, 0);
    }
    ~InputQueue() { ::close(fd_); }
    // Waits (bounded) until at least n bytes have reached the slave.
    bool waitFor(int n) {
        auto deadline = std::chrono::steady_clock::now() + 5s;
        int have = 0;
        // FIONREAD gives the count without removing bytes. The loop also ends if the call fails,
        // and have then keeps its last value for the check below.
        while (::ioctl(fd_, FIONREAD, &have) == 0 && have < n) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(1ms);
        }
        return have >= n;
    }

private:
    int fd_;
};

// The listing opens a descriptor of its own, which is counted too. It is the same in each call, so
// two counts can be compared, but one count alone is not exact.
int openDescriptorCount() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) (void)e, ++n;
    return n;
}

// Makes a single read call and returns what it delivered, so a test can tell one read from
// several. The error goes to err, and a failed read that delivers nothing gives an empty string.
std::string readOnce(SerialPort& port, Error& err) {
    char buf[kSerialReadBufferSize];
    std::size_t count = 0;
    err = port.read(std::span<char>(buf, sizeof buf), count);
    return std::string(buf, count);
}

// A name that starts with a slash is taken as it is; any other gets /dev/ in front, even with a
// slash inside, as pts/3 shows. An empty name stays empty and does not become the directory /dev/.
TEST(SerialPortPosix, DevicePath) {
    const std::pair<std::string, std::string> cases[] = {
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"pts/3", "/dev/pts/3"},
        {"/dev/ttyS1", "/dev/ttyS1"},
        {"/tmp/scanner", "/tmp/scanner"},
        {"COM3", "/dev/COM3"},
        {"", ""},
    };
    for (const auto& [name, path] : cases) EXPECT_EQ(serialDevicePath(name), path) << name;
}

// The pointer to member lets one table cover the three flag words of termios. Bits outside mask
// are not compared.
struct SettingCase {
    const char* what;
    tcflag_t termios::*field;
    tcflag_t mask;
    tcflag_t expected;
};

TEST(SerialPortPosix, OpenAppliesTheLineSettings) {
    Pty pty;
    std::unique_ptr<SerialPort> port;
    // An Error counts as true when it holds a failure, so ASSERT_FALSE means success.
    ASSERT_FALSE(openSerialPort(pty.path(), port));
    ASSERT_TRUE(port);
    termios t = pty.settings();
    EXPECT_EQ(cfgetispeed(&t), speed_t(B115200));
    EXPECT_EQ(cfgetospeed(&t), speed_t(B115200));
    // With VMIN 1 and VTIME 0 a read waits without a time limit for the first byte, then returns
    // what is there.
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    const SettingCase cases[] = {
        {"8 data bits", &termios::c_cflag, CSIZE, CS8},
        {"no parity", &termios::c_cflag, PARENB, 0},
        {"1 stop bit", &termios::c_cflag, CSTOPB, 0},
        {"no hardware flow control", &termios::c_cflag, CRTSCTS, 0},
        {"receiver on, modem status ignored", &termios::c_cflag, CREAD | CLOCAL, CREAD | CLOCAL},
        {"no XON/XOFF", &termios::c_iflag, IXON | IXOFF | IXANY, 0},
        {"no CR/LF translation", &termios::c_iflag, ICRNL | INLCR | IGNCR, 0},
        {"no parity checking or marking, 8-bit clean", &termios::c_iflag, INPCK | PARMRK | ISTRIP | IGNPAR, 0},
        {"no break handling", &termios::c_iflag, BRKINT | IGNBRK, 0},
        {"no output processing", &termios::c_oflag, OPOST, 0},
        {"not canonical, no echo, no signals", &termios::c_lflag, ICANON | ECHO | ECHONL | ISIG | IEXTEN, 0},
    };
    // The member access binds tighter than &, so this is (t.*c.field) & c.mask.
    for (const SettingCase& c : cases) EXPECT_EQ(t.*c.field & c.mask, c.expected) << c.what;
    EXPECT_FALSE(port->close());
}

TEST(SerialPortPosix, NameWithoutSlashIsLookedUpUnderDev) {
    Pty pty;
    // Guards the substr(5) below, which cuts off the five characters of "/dev/": /dev/pts/3
    // becomes pts/3.
    ASSERT_EQ(pty.path().rfind("/dev/", 0), 0u);
    std::unique_ptr<SerialPort> port;
    Error err = openSerialPort(pty.path().substr(5), port);
    ASSERT_FALSE(err) << err.message();
    termios t = pty.settings();
    // The speed started at 9600, so seeing 115200 on this pseudo-terminal proves that the short
    // name led to it.
    EXPECT_EQ(cfgetispeed(&t), speed_t(B115200));
    EXPECT_FALSE(port->close());
}

// The port is held exclusively. A second open must fail with a message that names the path and
// says it is in use, must leave its pointer empty, and must not disturb the holder. Closing
// releases the port for the next open.
TEST(SerialPortPosix, SecondOpenFailsWhileTheFirstHoldsThePort) {
    Pty pty;
    std::unique_ptr<SerialPort> first, second;
    ASSERT_FALSE(openSerialPort(pty.path(), first));
    Error err = openSerialPort(pty.path(), second);
    ASSERT_TRUE(err);
    EXPECT_FALSE(second);
    EXPECT_NE(err.message().find(pty.path()), std::string::npos) << err.message();
    EXPECT_NE(err.message().find("in use"), std::string::npos) << err.message();

    pty.send("k");
    Error readErr;
    EXPECT_EQ(readOnce(*first, readErr), "k"); // the holder is undisturbed
    EXPECT_FALSE(first->close());
    err = openSerialPort(pty.path(), second);
    EXPECT_FALSE(err) << "the port must be free again after close: " << err.message();
}

TEST(SerialPortPosix, OpenFailuresLeaveNothingOpen) {
    // An ordinary file can be opened but has no terminal settings, so the failure comes in the
    // configure step, after a descriptor exists.
    std::string file = testing::TempDir() + "vc-serial-not-a-tty";
    { std::FILE* f = std::fopen(file.c_str(), "w"); ASSERT_TRUE(f); std::fclose(f); }
    struct Case {
        std::string name, errorStart;
    } cases[] = {
        {"/dev/vc-no-such-port", "open /dev/vc-no-such-port: No such file or directory"},
        {"vc-no-such-port", "open /dev/vc-no-such-port: No such file or directory"},
        {file, "configure " + file + ": "},
        {"", "open: "},
    };
    // Compares the descriptor count around each failed open. The file case matters most: there the
    // open succeeded and the descriptor has to be closed again.
    for (const Case& c : cases) {
        int before = openDescriptorCount();
        std::unique_ptr<SerialPort> port;
        Error err = openSerialPort(c.name, port);
        ASSERT_TRUE(err) << c.name;
        // Only the start is compared, since the remainder of some messages is the system's own
        // text.
        EXPECT_EQ(err.message().rfind(c.errorStart, 0), 0u) << err.message();
        EXPECT_FALSE(port);
        EXPECT_EQ(openDescriptorCount(), before) << c.name;
    }
    std::remove(file.c_str());
}

TEST(SerialPortPosix, ReadReturnsEverythingBuffered) {
    Pty pty;
    InputQueue queue(pty.path());
    std::unique_ptr<SerialPort> port;
    ASSERT_FALSE(openSerialPort(pty.path(), port));
    pty.send("abc");
    pty.send("defgh");
    // Without this wait the read could return after the first write with just "abc".
    ASSERT_TRUE(queue.waitFor(8));
    Error err;
    EXPECT_EQ(readOnce(*port, err), "abcdefgh");
    EXPECT_FALSE(err);

    // Must not be larger than kSerialReadBufferSize, because readOnce makes one read call and the
    // whole text is expected from it.
    std::string big(3000, 'z'); // more than one chunk of the pty's transfer
    pty.send(big);
    ASSERT_TRUE(queue.waitFor(3000));
    EXPECT_EQ(readOnce(*port, err), big);
}

TEST(SerialPortPosix, ReadWaitsForTheFirstByte) {
    Pty pty;
    std::unique_ptr<SerialPort> port;
    ASSERT_FALSE(openSerialPort(pty.path(), port));
    Error err;
    // The read blocks, so it runs in a thread of its own while the test sends the byte.
    auto pending = std::async(std::launch::async, [&] { return readOnce(*port, err); });
    // Here a time-out is the wanted result: after 100 ms the read must still be waiting.
    EXPECT_EQ(pending.wait_for(100ms), std::future_status::timeout) << "read returned without data";
    pty.send("x");
    // get() waits for the thread to finish, so err can be read afterwards without a lock.
    EXPECT_EQ(pending.get(), "x");
    EXPECT_FALSE(err);
}

TEST(SerialPortPosix, BytesPassUnchanged) {
    Pty pty;
    InputQueue queue(pty.path());
    std::unique_ptr<SerialPort> port;
    ASSERT_FALSE(openSerialPort(pty.path(), port));
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(char(b)); // CR, ^C, ^D, ^S, ^Q, ^V, 0xFF ...
    pty.send(all);
    // Also catches swallowed bytes: if ^C or ^S were still treated as control characters, the
    // queue would not reach 256.
    ASSERT_TRUE(queue.waitFor(256));
    Error err;
    EXPECT_EQ(readOnce(*port, err), all);
}

TEST(SerialPortPosix, ClosedMasterFailsTheReadAndThePortStillCloses) {
    Pty pty;
    std::unique_ptr<SerialPort> port;
    ASSERT_FALSE(openSerialPort(pty.path(), port));
    Error err;
    auto pending = std::async(std::launch::async, [&] { return readOnce(*port, err); });
    // May happen before the read starts or while it waits; the checks below accept both.
    pty.closeMaster();
    EXPECT_EQ(pending.get(), "");
    ASSERT_TRUE(err);
    // EIO, or end of file when the hang-up reaches a read already waiting.
    EXPECT_EQ(err.message().rfind("read " + pty.path() + ": ", 0), 0u) << err.message();
    // A port whose device is gone must still close without an error, or the loop would log a close
    // failure after each unplugging.
    EXPECT_FALSE(port->close());
}

// A handler that lets the test wait for what it received.
class WaitingHandler : public SerialHandler {
public:
    void startConnection() override { add("start"); }
    void take(std::string_view bytes) override { add("take " + std::string(bytes)); }
    // Counts over everything received so far, so an event that arrived before the call is found at
    // once. For the second connection the caller asks for times = 2, as the first "start" is still
    // in the list.
    void waitFor(const std::string& event, long times = 1) {
        std::unique_lock<std::mutex> lock(m_);
        ASSERT_TRUE(cv_.wait_for(lock, 10s, [&] {
            return std::count(events_.begin(), events_.end(), event) >= times;
        })) << "never received: " << event;
    }
    Strings events() {
        std::lock_guard<std::mutex> lock(m_);
        return events_;
    }

private:
    // Called on the loop's thread while the test waits on its own, hence the lock and the wake-up.
    void add(std::string e) {
        std::lock_guard<std::mutex> lock(m_);
        events_.push_back(std::move(e));
        cv_.notify_all();
    }
    std::mutex m_;
    std::condition_variable cv_;
    Strings events_;
};

// Unplugging and re-plugging: the port name is a link that the test points at a new
// pseudo-terminal, as a device that comes back under the same name.
TEST(SerialPortPosix, ConnectionLoopSurvivesUnplugAndReplug) {
    vctest::CaptureLog log;
    // The process id keeps test runs going on at the same time out of each other's directory.
    std::string dir = testing::TempDir() + "vc-serial-replug-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    std::string link = dir + "/port";
    // create_symlink fails if the link exists, for instance one left by an interrupted run.
    std::filesystem::remove(link);

    auto first = std::make_unique<Pty>();
    std::filesystem::create_symlink(first->path(), link);
    std::unique_ptr<Pty> second;
    // second is created on the loop's thread and read on the test's thread, so access during the
    // hand-over goes through this lock.
    std::mutex secondLock;
    std::condition_variable secondReady;

    // Needs no lock: the loop's thread fills it and the test reads it after join().
    Strings pauses;
    SerialLoopDeps deps;
    deps.pause = [&](std::chrono::milliseconds d) {
        pauses.push_back(std::to_string(d.count()));
        // Acts on the pause after a failed open, not on the 1000 ms one after a failed read. That
        // way one failed open is certain to come between the two connections.
        if (d == kSerialOpenRetryDelay) { // the device comes back during the retry delay
            std::lock_guard<std::mutex> guard(secondLock);
            second = std::make_unique<Pty>();
            // Removes the link itself, not the terminal it points to.
            std::filesystem::remove(link);
            std::filesystem::create_symlink(second->path(), link);
            secondReady.notify_all();
        }
    };
    WaitingHandler handler;
    SerialConnectionLoop loop(link, handler, deps);
    std::thread task([&] {
        // Turn one opens the first terminal and loses it, turn two fails to open and creates the
        // second, turn three opens that one and loses it.
        for (int i = 0; i < 3; ++i) loop.turn();
    });

    handler.waitFor("start"); // bytes sent before the port is configured would be cooked
    first->send("XP1\r");
    handler.waitFor("take XP1\r");
    first->closeMaster(); // unplugged

    Pty* replugged = nullptr;
    {
        std::unique_lock<std::mutex> lock(secondLock);
        ASSERT_TRUE(secondReady.wait_for(lock, 10s, [&] { return second != nullptr; }));
        // The pointer stays valid after the lock is released, since the one 5000 ms pause of this
        // run has already happened and second is not replaced again.
        replugged = second.get();
    }
    handler.waitFor("start", 2);
    replugged->send("T\n");
    handler.waitFor("take T\n");
    // Has to be read before closeMaster(), because settings() uses the master descriptor.
    termios t = replugged->settings();
    EXPECT_EQ(cfgetispeed(&t), speed_t(B115200));
    EXPECT_EQ(t.c_lflag & ICANON, 0u);
    // Ends the read of turn three; without it join() would wait forever.
    replugged->closeMaster();
    task.join();

    // The read error's reason (EIO or end of file) is the system's; the rest is exact.
    const std::string readError = "E: Read from serial: read " + link + ": ";
    Strings lines = log.lines();
    // Cuts both read errors down to their fixed part so that the whole list can be compared
    // exactly.
    for (std::string& line : lines)
        if (line.rfind(readError, 0) == 0) line = readError;
    EXPECT_EQ(lines, (Strings{"I: Serial port opened.", readError, "I: Serial port closed.",
                                    "E: Open serial port: open " + link + ": No such file or directory",
                                    "I: Serial port opened.", readError, "I: Serial port closed."}));
    // Read failure, failed open, read failure: one pause for each of the three turns.
    EXPECT_EQ(pauses, (Strings{"1000", "5000", "1000"}));
    EXPECT_EQ(handler.events(), (Strings{"start", "take XP1\r", "start", "take T\n"}));
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace vc
