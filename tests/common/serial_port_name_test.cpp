#include "serial_port_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vc {
namespace {

// The Windows rule for serial port names, the same in the service, the setup helper (and so
// both installers' properties) and the check.
TEST(SerialPortName, OnlyComPortsOnWindows) {
    struct Case {
        const char* name;
        bool accepted;
    };
    const Case cases[] = {
        {"COM3", true},
        {"com10", true},
        {"COM255", true},
        {"\\\\.\\COM3", true},
        {"\\\\.\\com12", true},
        {"COM0", false},
        {"COM03", false},
        {"COM", false},
        {"COM3x", false},
        {"COM12345", false},
        {"/dev/ttyUSB0", false},
        {"\\\\server\\share\\file", false},
        {"\\\\.\\pipe\\evil", false},
        {"\\\\?\\C:\\Windows\\file", false},
        {"\\\\.\\PhysicalDrive0", false},
        {"\\\\.\\GLOBALROOT\\Device\\Serial0", false},
        {"C:\\COM3", false},
        {"COM3:", false},
        {"", false},
    };
    for (const Case& c : cases) {
        Error err = checkComPortName(c.name);
        EXPECT_EQ(!err, c.accepted) << c.name;
        if (err) {
            EXPECT_NE(err.message().find(std::string("\"") + c.name + "\""), std::string::npos) << err.message();
            EXPECT_NE(err.message().find("give COMn or \\\\.\\COMn"), std::string::npos) << err.message();
        }
    }
}

} // namespace
} // namespace vc
