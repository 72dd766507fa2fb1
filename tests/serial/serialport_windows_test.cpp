// The serial port link's Windows side that runs without a device. Opening a real port, its
// settings read back and the data path are exercised under Wine by the integration test
// (tests/integration/test_serial.py), which maps a COM port to a pseudo-terminal.
#include "serialport_windows.hpp"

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
        std::unique_ptr<tSerialPort> port;
        Error err = openSerialPort(name, port);
        ASSERT_TRUE(err) << name;
        EXPECT_FALSE(port);
        EXPECT_EQ(err.message().rfind(start, 0), 0u) << err.message();
        EXPECT_GT(err.message().size(), start.size()) << "the system's reason is missing";
    }
}

TEST(SerialPortWindows, ProductReadTimeouts) {
    COMMTIMEOUTS t = serialReadTimeouts();
    EXPECT_EQ(t.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, MAXDWORD);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, MAXDWORD - 1);
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 0u);
}

} // namespace
} // namespace vc
