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

// Every field of the DCB handed to SetCommState. XonChar and XoffChar must differ: Windows'
// serial drivers (the USB CDC and virtual-COM ones included) refuse a DCB where they are equal,
// which Wine accepts.
TEST(SerialPortWindows, LineSettingsFieldByField) {
    DCB d = serialLineSettings();
    struct Field {
        const char* name;
        unsigned long got;
        unsigned long want;
    };
    const Field fields[] = {
        {"DCBlength", d.DCBlength, 28},
        {"BaudRate", d.BaudRate, 115200},
        {"fBinary", d.fBinary, 1},
        {"fParity", d.fParity, 0},
        {"fOutxCtsFlow", d.fOutxCtsFlow, 0},
        {"fOutxDsrFlow", d.fOutxDsrFlow, 0},
        {"fDtrControl", d.fDtrControl, DTR_CONTROL_ENABLE},
        {"fDsrSensitivity", d.fDsrSensitivity, 0},
        {"fTXContinueOnXoff", d.fTXContinueOnXoff, 0},
        {"fOutX", d.fOutX, 0},
        {"fInX", d.fInX, 0},
        {"fErrorChar", d.fErrorChar, 0},
        {"fNull", d.fNull, 0},
        {"fRtsControl", d.fRtsControl, RTS_CONTROL_DISABLE},
        {"fAbortOnError", d.fAbortOnError, 0},
        {"fDummy2", d.fDummy2, 0},
        {"wReserved", d.wReserved, 0},
        {"XonLim", d.XonLim, 0},
        {"XoffLim", d.XoffLim, 0},
        {"ByteSize", d.ByteSize, 8},
        {"Parity", d.Parity, NOPARITY},
        {"StopBits", d.StopBits, ONESTOPBIT},
        {"XonChar", (unsigned char)d.XonChar, 0x11},
        {"XoffChar", (unsigned char)d.XoffChar, 0x13},
        {"ErrorChar", (unsigned char)d.ErrorChar, 0},
        {"EofChar", (unsigned char)d.EofChar, 0},
        {"EvtChar", (unsigned char)d.EvtChar, 0},
        {"wReserved1", d.wReserved1, 0},
    };
    for (const Field& f : fields) EXPECT_EQ(f.got, f.want) << f.name;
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

} // namespace
} // namespace vc
