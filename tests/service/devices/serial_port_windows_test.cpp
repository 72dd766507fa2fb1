// The serial port link's Windows side that runs without a device. Opening a real port, its
// settings read back and the data path are exercised under Wine by the integration test
// (tests/integration/test_serial.py), which maps a COM port to a pseudo-terminal.
#include "serial_port_windows.hpp"

#include <gtest/gtest.h>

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
        {"", "open : "},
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

TEST(SerialPortWindows, ProductReadTimeouts) {
    COMMTIMEOUTS t = serialReadTimeouts();
    EXPECT_EQ(t.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, MAXDWORD);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, MAXDWORD - 1);
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 0u);
}

// The time a read may take before it completes empty by the time-outs; an empty read that
// comes sooner is checked (serial.hpp).
TEST(SerialPortWindows, ReadTimeLimit) {
    EXPECT_EQ(serialReadTimeLimit({MAXDWORD, MAXDWORD, MAXDWORD - 1, 0, 0}),
              std::chrono::milliseconds(MAXDWORD - 1));
    EXPECT_EQ(serialReadTimeLimit({20, 0, 0, 0, 0}), std::chrono::milliseconds::max());
    EXPECT_EQ(serialReadTimeLimit(serialReadTimeouts()), std::chrono::milliseconds(MAXDWORD - 1));
}

// A read that completes with 0 bytes well before the read time-out (a driver after a surprise
// removal may do that for ever) is followed by a port status check: its failure becomes the
// read's error (close and reopen), else a 100 ms pause keeps the task from spinning.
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
        {"empty without a total time-out", 0, milliseconds{60000}, milliseconds::max(), nullptr,
         {"status", "pause 100"}, ""},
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
// so the port is reopened. Bytes, or a read that lasted the time-out, end a run; after the
// error a new run starts from 0.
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
        {"slow empty reads count alike", {{0, milliseconds{400}, 50}}, 49, {50}, 0},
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

} // namespace
} // namespace vc
