// The serial port link's Windows side that runs without a device. Opening a real port, its
// settings read back and the data path are exercised under Wine by the integration test
// (tests/integration/test_serial.py), which maps a COM port to a pseudo-terminal.
#include "serial_port_windows.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <utility>

namespace vc {
namespace {

TEST(SerialPortWindows, DevicePath) {
    const std::pair<std::string, std::string> cases[] = {
        {"COM3", "\\\\.\\COM3"},
        {"COM10", "\\\\.\\COM10"},
        {"\\\\.\\COM4", "\\\\.\\COM4"},
        {"\\Device\\Serial0", "\\Device\\Serial0"},
        {"/dev/ttyS0", "\\\\.\\/dev/ttyS0"},
        {"", ""},
    };
    for (const auto& [name, path] : cases) EXPECT_EQ(serialDevicePath(name), path) << name;
}

TEST(SerialPortWindows, MissingPortFailsWithTheSystemReason) {
    const std::pair<std::string, std::string> cases[] = {
        {"COM97", "open \\\\.\\COM97: "},
        {"\\\\.\\COM98", "open \\\\.\\COM98: "},
    };
    for (const auto& [name, start] : cases) {
        std::unique_ptr<SerialPort> port;
        Error err = openSerialPort(name, port);
        ASSERT_TRUE(err) << name;
        EXPECT_FALSE(port);
        EXPECT_EQ(err.message().rfind(start, 0), 0u) << err.message();
        EXPECT_GT(err.message().size(), start.size()) << "the system's reason is missing";
    }
}

// A name from config.ini that is no serial port is never opened by the SYSTEM service: a
// network path would reach a share with the machine's account, a pipe another program.
TEST(SerialPortWindows, OnlySerialPortsAreOpened) {
    for (const char* name : {"", "\\\\127.0.0.1\\share\\x", "\\\\.\\pipe\\x", "\\Device\\Serial0", "/dev/ttyS0",
                             "C:\\Windows\\win.ini"}) {
        std::unique_ptr<SerialPort> port;
        Error err = openSerialPort(name, port);
        ASSERT_TRUE(err) << name;
        EXPECT_FALSE(port);
        EXPECT_NE(err.message().find("is not a serial port name"), std::string::npos) << err.message();
    }
}

// The DCB handed to SetCommState, against expectations of its own: the line (115200 baud, 8
// data bits, no parity, 1 stop bit) and the handshake (no XON/XOFF, no CTS or DSR flow control,
// DTR on, RTS off, DSR ignored) as the system's own parser of a mode string builds them, and the
// data path documented for binary ports: every byte passes unchanged (no parity check, NUL bytes
// kept, no error character), an error does not stop reading, the reserved fields stay zero.
// XonChar and XoffChar must differ: Windows' serial drivers (the USB CDC and virtual-COM ones
// included) refuse a DCB where they are equal, which Wine accepts.
TEST(SerialPortWindows, LineSettingsAreTheModeStringsLineAndAnUnchangedDataPath) {
    const DCB d = serialLineSettings();
    // Every setting the mode string names starts at the opposite value, so each must come
    // from the parser.
    DCB want{};
    want.DCBlength = sizeof want;
    want.fOutX = want.fInX = want.fOutxCtsFlow = want.fOutxDsrFlow = want.fDsrSensitivity = TRUE;
    want.fDtrControl = DTR_CONTROL_DISABLE;
    want.fRtsControl = RTS_CONTROL_HANDSHAKE;
    ASSERT_TRUE(::BuildCommDCBW(L"baud=115200 parity=n data=8 stop=1 xon=off odsr=off octs=off dtr=on rts=off "
                                L"idsr=off",
                                &want))
        << "the system does not take the mode string (error " << ::GetLastError() << ")";
    struct Field {
        const char* name;
        unsigned long got;
        unsigned long want;
    };
    const Field fields[] = {
        {"DCBlength", d.DCBlength, sizeof(DCB)},
        // The line and the handshake: as the system reads the mode string.
        {"BaudRate", d.BaudRate, want.BaudRate},
        {"ByteSize", d.ByteSize, want.ByteSize},
        {"Parity", d.Parity, want.Parity},
        {"StopBits", d.StopBits, want.StopBits},
        {"fOutX", d.fOutX, want.fOutX},
        {"fInX", d.fInX, want.fInX},
        {"fOutxCtsFlow", d.fOutxCtsFlow, want.fOutxCtsFlow},
        {"fOutxDsrFlow", d.fOutxDsrFlow, want.fOutxDsrFlow},
        {"fDtrControl", d.fDtrControl, want.fDtrControl},
        {"fRtsControl", d.fRtsControl, want.fRtsControl},
        {"fDsrSensitivity", d.fDsrSensitivity, want.fDsrSensitivity},
        // The data path: binary (the only mode Windows has), nothing replaced, dropped or stopped.
        {"fBinary", d.fBinary, TRUE},
        {"fParity", d.fParity, FALSE},
        {"fErrorChar", d.fErrorChar, FALSE},
        {"fNull", d.fNull, FALSE},
        {"fAbortOnError", d.fAbortOnError, FALSE},
        {"ErrorChar", (unsigned char)d.ErrorChar, 0},
        {"EofChar", (unsigned char)d.EofChar, 0},
        {"EvtChar", (unsigned char)d.EvtChar, 0},
        // Without XON/XOFF the limits and the continuation never act: left at zero.
        {"fTXContinueOnXoff", d.fTXContinueOnXoff, FALSE},
        {"XonLim", d.XonLim, 0},
        {"XoffLim", d.XoffLim, 0},
        // Reserved.
        {"fDummy2", d.fDummy2, 0},
        {"wReserved", d.wReserved, 0},
        {"wReserved1", d.wReserved1, 0},
    };
    for (const Field& f : fields) EXPECT_EQ(f.got, f.want) << f.name;
    // What the parser made of the mode string, so that one that ignored it could not pass above.
    EXPECT_EQ(want.BaudRate, 115200u);
    EXPECT_EQ(want.ByteSize, 8);
    EXPECT_EQ(want.Parity, NOPARITY);
    EXPECT_EQ(want.StopBits, ONESTOPBIT);
    EXPECT_EQ(want.fDtrControl, unsigned(DTR_CONTROL_ENABLE));
    EXPECT_EQ(want.fRtsControl, unsigned(RTS_CONTROL_DISABLE));
    EXPECT_FALSE(want.fOutX || want.fInX || want.fOutxCtsFlow || want.fOutxDsrFlow || want.fDsrSensitivity);
    // The ASCII flow-control characters DC1 and DC3, distinct as Windows requires.
    EXPECT_EQ((unsigned char)d.XonChar, 0x11) << "DC1";
    EXPECT_EQ((unsigned char)d.XoffChar, 0x13) << "DC3";
    EXPECT_NE(d.XonChar, d.XoffChar) << "SetCommState fails on Windows when they are equal";
}

// What a read and a write do with a port's time-outs, by the cases the COMMTIMEOUTS
// documentation describes, written out here apart from the product's own reading of them
// (serialReadTimeLimit).
struct DocumentedTimeouts {
    bool waitsForFirstByte = false;        // an idle read waits for a byte to arrive...
    bool completesAtOnceWithBytes = false; // ...and completes at once with what is buffered
    std::chrono::milliseconds firstByteLimit{0};
    bool writesUnbounded = false; // no total time-out for writes
};

DocumentedTimeouts documented(const COMMTIMEOUTS& t) {
    DocumentedTimeouts d;
    // "If ReadIntervalTimeout and ReadTotalTimeoutMultiplier are both MAXDWORD and
    // ReadTotalTimeoutConstant is greater than zero and less than MAXDWORD": bytes in the
    // buffer are returned at once; with none, the read waits for one and returns at once when
    // it arrives, or times out after ReadTotalTimeoutConstant milliseconds.
    if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
        t.ReadTotalTimeoutConstant > 0 && t.ReadTotalTimeoutConstant < MAXDWORD) {
        d.waitsForFirstByte = d.completesAtOnceWithBytes = true;
        d.firstByteLimit = std::chrono::milliseconds(t.ReadTotalTimeoutConstant);
    }
    // "If both WriteTotalTimeoutMultiplier and WriteTotalTimeoutConstant are zero, total
    // time-outs are not used for write operations."
    d.writesUnbounded = t.WriteTotalTimeoutMultiplier == 0 && t.WriteTotalTimeoutConstant == 0;
    return d;
}

// Every open's read waits for the device's first byte and hands on at once what has come; an
// idle device (a scanner nobody uses for weeks) does not end the read sooner than about 49 days,
// and a write is never cut short. What Windows reports for a port the product opened
// (GetCommTimeouts) is read back by the integration test under Wine (test_serial.py).
TEST(SerialPortWindows, ProductReadTimeouts) {
    const DocumentedTimeouts d = documented(serialReadTimeouts());
    EXPECT_TRUE(d.waitsForFirstByte);
    EXPECT_TRUE(d.completesAtOnceWithBytes);
    EXPECT_GE(d.firstByteLimit, std::chrono::hours(24 * 49));
    EXPECT_TRUE(d.writesUnbounded);
    // The cases above tell the product's time-outs from their near neighbours.
    EXPECT_FALSE(documented({MAXDWORD, 0, 0, 0, 0}).waitsForFirstByte) << "returns at once, even empty";
    EXPECT_FALSE(documented({MAXDWORD, MAXDWORD, MAXDWORD, 0, 0}).waitsForFirstByte) << "constant not below MAXDWORD";
    EXPECT_FALSE(documented({0, 0, 0, 0, 0}).completesAtOnceWithBytes) << "no time-outs: waits for a full buffer";
    EXPECT_FALSE(documented({MAXDWORD, MAXDWORD, MAXDWORD - 1, 0, 1}).writesUnbounded);
}

// The time a read may take before it completes empty by the time-outs; an empty read that
// comes sooner is checked (serial.hpp).
TEST(SerialPortWindows, ReadTimeLimit) {
    EXPECT_EQ(serialReadTimeLimit({MAXDWORD, MAXDWORD, MAXDWORD - 1, 0, 0}),
              std::chrono::milliseconds(MAXDWORD - 1));
    EXPECT_EQ(serialReadTimeLimit({20, 0, 0, 0, 0}), std::chrono::milliseconds::max());
    EXPECT_EQ(serialReadTimeLimit(serialReadTimeouts()), std::chrono::milliseconds(MAXDWORD - 1));
}

// A read that completes with 0 bytes at once (under 50 ms, and before the read time-out; a
// driver after a surprise removal may do that for ever) is followed by a port status check: its
// failure becomes the read's error (close and reopen), else a 100 ms pause keeps the task from
// spinning. A slower empty read is a driver completing an idle read: handed on unchecked.
TEST(EarlyEmptyRead, StatusCheckAndPause) {
    using std::chrono::milliseconds;
    const milliseconds timeout{4294967294};
    struct Case {
        const char* name;
        std::size_t count;
        milliseconds elapsed;
        milliseconds readTimeout;
        const char* statusError; // nullptr: the status check succeeds
        std::vector<std::string> expectedCalls;
        std::string expectedError; // empty: none
    };
    const Case cases[] = {
        {"bytes", 5, milliseconds{0}, timeout, nullptr, {}, ""},
        {"empty at the time-out", 0, timeout, timeout, nullptr, {}, ""},
        {"empty after the time-out", 0, timeout + milliseconds{1}, timeout, nullptr, {}, ""},
        {"empty early, port fine", 0, milliseconds{3}, timeout, nullptr, {"status", "pause 100"}, ""},
        {"empty early, port gone", 0, milliseconds{3}, timeout, "ClearCommError \\\\.\\COM3: gone",
         {"status"}, "ClearCommError \\\\.\\COM3: gone"},
        {"empty at once without a total time-out", 0, milliseconds{3}, milliseconds::max(), nullptr,
         {"status", "pause 100"}, ""},
        {"empty just under the bound", 0, milliseconds{49}, timeout, nullptr, {"status", "pause 100"}, ""},
        {"empty at the bound", 0, milliseconds{50}, timeout, nullptr, {}, ""},
        {"empty after a second: an idle completion", 0, milliseconds{1000}, timeout, nullptr, {}, ""},
        {"empty slowly without a total time-out", 0, milliseconds{60000}, milliseconds::max(), nullptr, {}, ""},
        // A port whose read time-out is shorter than the bound: an empty read at its time-out
        // is not early, one before it is.
        {"empty at a short time-out", 0, milliseconds{20}, milliseconds{20}, nullptr, {}, ""},
        {"empty before a short time-out", 0, milliseconds{5}, milliseconds{20}, nullptr, {"status", "pause 100"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> calls;
        EmptyReadCheckDeps check;
        check.portPath = "\\\\.\\COM3";
        check.portStatus = [&]() -> Error {
            calls.push_back("status");
            return c.statusError ? Error(c.statusError) : Error();
        };
        check.pause = [&](milliseconds d) { calls.push_back("pause " + std::to_string(d.count())); };
        std::size_t run = 0;
        Error err = checkEarlyEmptyRead(c.count, c.elapsed, c.readTimeout, check, run);
        EXPECT_EQ(calls, c.expectedCalls);
        EXPECT_EQ(err ? err.message() : std::string(), c.expectedError);
    }
}

// A driver that keeps answering the status check on a stale handle: a run of 50 early empty
// reads in a row (at least 5 s with their pauses) ends the connection as a read error does,
// so the port is reopened. Bytes, a slow empty read or a read that lasted the time-out end a
// run; after the error a new run starts from 0. A driver that completes idle reads on its own
// every few seconds never has its port reopened (that would drop DTR and lose a scan).
TEST(EarlyEmptyRead, RunOfFiftyReopensThePort) {
    using std::chrono::milliseconds;
    const milliseconds timeout{4294967294};
    struct Read {
        std::size_t count;
        milliseconds elapsed;
        int times;
    };
    struct Case {
        const char* name;
        std::vector<Read> reads;
        int expectedPauses;               // 100 ms pauses, over all reads
        std::vector<int> expectedErrorsAt; // the 1-based reads that return the error
        std::size_t runAfter;              // the run left after the last read
    };
    const Case cases[] = {
        {"49 empty reads: no error yet", {{0, milliseconds{0}, 49}}, 49, {}, 49},
        {"the 50th ends the connection", {{0, milliseconds{0}, 50}}, 49, {50}, 0},
        {"slow empty reads do not count", {{0, milliseconds{400}, 50}}, 0, {}, 0},
        {"idle completions every 2 s for a day", {{0, milliseconds{2000}, 43200}}, 0, {}, 0},
        {"a slow empty read ends the run",
         {{0, milliseconds{0}, 49}, {0, milliseconds{400}, 1}, {0, milliseconds{0}, 49}}, 98, {}, 49},
        {"fast reads between idle completions",
         {{0, milliseconds{0}, 30}, {0, milliseconds{2000}, 1}, {0, milliseconds{10}, 50}}, 79, {81}, 0},
        {"bytes end the run", {{0, milliseconds{0}, 49}, {3, milliseconds{0}, 1}, {0, milliseconds{0}, 49}}, 98, {},
         49},
        {"a read that lasted the time-out ends the run",
         {{0, milliseconds{0}, 49}, {0, timeout, 1}, {0, milliseconds{0}, 10}}, 59, {}, 10},
        {"after the error a new run starts", {{0, milliseconds{0}, 110}}, 108, {50, 100}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int pauses = 0, readNumber = 0;
        std::vector<int> errorsAt;
        EmptyReadCheckDeps check;
        check.portPath = "\\\\.\\COM3";
        check.portStatus = []() -> Error { return {}; };
        check.pause = [&](milliseconds d) {
            EXPECT_EQ(d, kSerialEarlyEmptyReadPause);
            ++pauses;
        };
        std::size_t run = 0;
        for (const Read& r : c.reads) {
            for (int i = 0; i < r.times; ++i) {
                ++readNumber;
                if (Error err = checkEarlyEmptyRead(r.count, r.elapsed, timeout, check, run)) {
                    errorsAt.push_back(readNumber);
                    EXPECT_EQ(err.message(), "read \\\\.\\COM3: 50 empty reads in a row, though the driver reports "
                                             "no error (as some do after the device was unplugged); the port is "
                                             "closed and opened again");
                }
            }
        }
        EXPECT_EQ(pauses, c.expectedPauses);
        EXPECT_EQ(errorsAt, c.expectedErrorsAt);
        EXPECT_EQ(run, c.runAfter);
    }
}

// The read is timed by the seam's clock from just before it to just after it: the pause after
// an early empty read, or time spent between reads, does not make the next one look slow.
TEST(EarlyEmptyRead, TimedByTheSeamsClockAroundTheReadAlone) {
    using std::chrono::milliseconds;
    const milliseconds timeout{4294967294};
    struct Case {
        const char* name;
        milliseconds readTakes;
        std::size_t bytes;
        const char* readError; // nullptr: the read succeeds
        std::vector<std::string> expectedCalls;
        std::string expectedError;
    };
    const Case cases[] = {
        {"at once", milliseconds{1}, 0, nullptr, {"read", "status", "pause 100"}, ""},
        {"idle completion", milliseconds{3000}, 0, nullptr, {"read"}, ""},
        {"bytes", milliseconds{1}, 7, nullptr, {"read"}, ""},
        {"failed read", milliseconds{1}, 0, "read \\\\.\\COM3: gone", {"read"}, "read \\\\.\\COM3: gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::chrono::steady_clock::time_point clock{};
        std::vector<std::string> calls;
        EmptyReadCheckDeps check;
        check.portPath = "\\\\.\\COM3";
        check.portStatus = [&]() -> Error {
            calls.push_back("status");
            return {};
        };
        check.now = [&] { return clock; };
        check.pause = [&](milliseconds d) {
            calls.push_back("pause " + std::to_string(d.count()));
            clock += d;
        };
        auto readOnce = [&](std::size_t& n) -> Error {
            calls.push_back("read");
            clock += c.readTakes;
            n = c.bytes;
            return c.readError ? Error(c.readError) : Error();
        };
        std::size_t run = 0, count = 99;
        // Time passes before the read (the device handling, a post to the server).
        clock += milliseconds{5000};
        Error err = timedRead(readOnce, count, timeout, check, run);
        EXPECT_EQ(calls, c.expectedCalls);
        EXPECT_EQ(err ? err.message() : std::string(), c.expectedError);
        EXPECT_EQ(count, c.bytes);
        EXPECT_EQ(run, c.expectedCalls.size() == 3 ? 1u : 0u);
    }
    // Fifty reads at once, each after the previous one's 100 ms pause: the fiftieth reopens.
    std::chrono::steady_clock::time_point clock{};
    EmptyReadCheckDeps check;
    check.portPath = "\\\\.\\COM3";
    check.portStatus = []() -> Error { return {}; };
    check.now = [&] { return clock; };
    check.pause = [&](milliseconds d) { clock += d; };
    std::size_t run = 0, count = 0;
    int errors = 0;
    for (int i = 0; i < 50; ++i) {
        Error err = timedRead([&](std::size_t& n) -> Error { clock += milliseconds{2}; n = 0; return {}; }, count,
                              timeout, check, run);
        if (err) ++errors;
    }
    EXPECT_EQ(errors, 1);
}

} // namespace
} // namespace vc
