#pragma once
// The checks, each adding its rows. They run in this order, each seeing what the ones before
// it found.
#include "config.hpp"
#include "hid_layer.hpp"
#include "rows.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vc::check {

// What the configuration check found, for the checks after it.
struct ConfigFindings {
    bool loaded = false; // the service could read the file
    Config conf;          // the effective settings (defaults where the file supplies none)
    std::string endpoint; // the report endpoint; empty when serverURL is not usable
};

// The known name nearest to an unknown one (letters compared without regard to case), or
// nothing when none is close enough to be a likely typo.
std::optional<std::string> nearestName(std::string_view name, const std::vector<std::string>& known);

// config.file, one row per setting, config.names, with the service's own loader and rules.
ConfigFindings checkConfiguration(const std::string& path, std::vector<Row>& rows);

// What the service check found.
struct ServiceFindings {
    bool running = false; // the installed service is running now
};
ServiceFindings checkService(std::vector<Row>& rows);

// server.* rows: resolve, connect, TLS and certificate with the service's own client settings;
// with sendHealth one real health report.
void checkServer(const ConfigFindings& config, bool sendHealth, std::vector<Row>& rows);

// One serial port of this machine.
struct SerialPortInfo {
    std::string name;         // what config.ini names it by: COM7, ttyUSB0
    std::string description;  // friendly name, maker and product; may be empty
    std::optional<std::uint16_t> vendorID, productID;
    std::string serialNumber;
};
// The machine's serial ports (SetupAPI on Windows, sysfs and /dev/serial/by-id on Linux).
std::vector<SerialPortInfo> listSerialPorts();
// Whether the configured port name names a device that exists on this machine now.
bool serialPortExists(const std::string& name);

// serial.ports and, for each enabled serial device, its open with the service's line settings.
void checkSerial(const ConfigFindings& config, const ServiceFindings& service, std::vector<Row>& rows);

// reader: the HID interface the service would take as its document reader, opened and closed.
void checkReader(const ConfigFindings& config, desko::HidBackend& backend, std::vector<Row>& rows);

// eventlog.write: one informational event through the service's event-log sink.
void writeTestEvent(std::vector<Row>& rows);

// The USB ids in a Windows device's hardware id ("USB\VID_0403&PID_6001&REV_0600",
// "FTDIBUS\COMPORT&VID_0403&PID_6001") and its serial number from the device instance id
// ("USB\VID_0403&PID_6001\A50285BI"; FTDI's "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000"). An
// instance id whose last part holds "&" was made up by Windows for a device without a serial
// number: no serial then.
struct UsbIds {
    std::optional<std::uint16_t> vendorID, productID;
    std::string serialNumber;
};
UsbIds parseUsbIds(std::string_view hardwareID, std::string_view instanceID);

// "0403:6001", the vendor and product id as four hex digits each.
std::string usbIdText(std::uint16_t vendorID, std::uint16_t productID);

} // namespace vc::check
