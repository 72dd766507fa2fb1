// The USB ids of Windows device ids, recorded from real adapters (Wine's SetupAPI lists none).
#include "checks.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vc::check;

// Runs pairs of Windows device ids through parseUsbIds and compares vendor, product and serial
// number. Each IdCase is one device; the parameterised test below reads it and checks all three
// results together, so a case without USB ids must also come out without a serial number.
struct IdCase {
    const char* what;
    const char* hardwareID;
    // The serial number comes from this id. A last part containing & was made up by Windows and
    // yields an empty serial; in the FTDI form the serial is the third piece between plus signs,
    // not the 0000 at the end.
    const char* instanceID;
    // Empty when no id is found, which is different from an id of 0. Four hexadecimal digits are
    // needed, in either case: VID_12 gives nothing.
    std::optional<std::uint16_t> vendor, product;
    const char* serial;
};

class UsbIdsFromDeviceIds : public testing::TestWithParam<IdCase> {};

TEST_P(UsbIdsFromDeviceIds, ParsesVendorProductAndSerial) {
    const IdCase& c = GetParam();
    UsbIds ids = parseUsbIds(c.hardwareID, c.instanceID);
    EXPECT_EQ(ids.vendorID, c.vendor);
    EXPECT_EQ(ids.productID, c.product);
    EXPECT_EQ(ids.serialNumber, c.serial);
}

INSTANTIATE_TEST_SUITE_P(
    Recorded, UsbIdsFromDeviceIds,
    testing::Values(
        IdCase{"CDC adapter with serial", "USB\\VID_2341&PID_0043&REV_0001", "USB\\VID_2341&PID_0043\\75833353035351D05171",
               0x2341, 0x0043, "75833353035351D05171"},
        IdCase{"no serial: Windows makes up an id with &", "USB\\VID_067B&PID_2303&REV_0300",
               "USB\\VID_067B&PID_2303\\5&2B8E7A4&0&2", 0x067B, 0x2303, ""},
        IdCase{"interface of a composite device", "USB\\VID_10C4&PID_EA60&REV_0100&MI_00",
               "USB\\VID_10C4&PID_EA60&MI_00\\6&1C7D3F8E&0&0000", 0x10C4, 0xEA60, ""},
        IdCase{"FTDI's own bus", "FTDIBUS\\COMPORT&VID_0403&PID_6001", "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000",
               0x0403, 0x6001, "A50285BIA"},
        IdCase{"lower-case digits", "usb\\vid_1a86&pid_7523&rev_0264", "USB\\VID_1A86&PID_7523\\5&1234&0&1",
               0x1A86, 0x7523, ""},
        IdCase{"built-in UART", "ACPI\\PNP0501", "ACPI\\PNP0501\\0", std::nullopt, std::nullopt, ""},
        IdCase{"a VID_ inside another word is no id", "ROOT\\XVID_1234&PID_5678", "ROOT\\PORTS\\0000",
               std::nullopt, std::nullopt, ""},
        IdCase{"too few digits", "USB\\VID_12&PID_5678", "USB\\X\\Y", std::nullopt, std::nullopt, ""},
        IdCase{"empty", "", "", std::nullopt, std::nullopt, ""}),
    [](const testing::TestParamInfo<IdCase>& info) { return "case" + std::to_string(info.index); });

} // namespace
