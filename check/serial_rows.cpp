#include "checks.hpp"

#include "serial_port.hpp"

#include <algorithm>
#include <charconv>

namespace vc::check {

std::string usbIdText(std::uint16_t vendorID, std::uint16_t productID) {
    auto hex4 = [](std::uint16_t value) {
        char digits[8];
        auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value, 16);
        std::string text(digits, ec == std::errc() ? end : digits);
        return std::string(4 - std::min<std::size_t>(4, text.size()), '0') + text;
    };
    return hex4(vendorID) + ":" + hex4(productID);
}

namespace {

void checkPort(const char* id, const char* what, const std::string& port, const ServiceFindings& service,
               std::vector<Row>& rows) {
    std::unique_ptr<SerialPort> opened;
    if (Error err = openSerialPort(port, opened)) {
        if (serialPortInUse(err) && service.running) {
            rows.push_back({id, Status::Ok, port + " is in use by the service (it holds the port while it runs)", ""});
        } else if (serialPortInUse(err)) {
            rows.push_back({id, Status::Error, err.message(),
                            "close the program that holds " + port + " (a terminal, the maker's tool, "
                            "another copy of the service)"});
        } else {
            rows.push_back({id, Status::Error, err.message(),
                            std::string("check the ") + what + "'s cable and driver and the port name"});
        }
        return;
    }
    std::string settings;
    Error readBack = readBackLineSettings(*opened, settings);
    Error closed = opened->close();
    if (readBack) {
        rows.push_back({id, Status::Error, port + " opened, but its settings cannot be read back: " + readBack.message(),
                        "update or replace the adapter's driver"});
    } else if (closed) {
        rows.push_back({id, Status::Error, port + " opened (" + settings + "), but closing it failed: " + closed.message(),
                        "unplug and plug in the adapter"});
    } else {
        rows.push_back({id, Status::Ok, port + " opened with the service's settings and read back: " + settings, ""});
    }
}

} // namespace

void checkSerial(const ConfigFindings& config, const ServiceFindings& service, std::vector<Row>& rows) {
    const Config& c = config.conf;
    std::string found;
    for (const SerialPortInfo& p : listSerialPorts()) {
        std::string entry = p.name;
        std::string details = p.description;
        if (p.vendorID && p.productID)
            details += (details.empty() ? "" : ", ") + std::string("USB ") + usbIdText(*p.vendorID, *p.productID);
        if (!p.serialNumber.empty()) details += (details.empty() ? "" : ", ") + std::string("serial ") + p.serialNumber;
        if (!details.empty()) entry += " (" + details + ")";
        if (c.codeReader.enabled && c.codeReader.port == p.name) entry += " [code reader]";
        if (c.irtemp.enabled && c.irtemp.port == p.name) entry += " [thermometer]";
        found += (found.empty() ? "" : "; ") + entry;
    }
    rows.push_back({"serial.ports", Status::Ok, found.empty() ? "no serial ports found" : found, ""});

    if (!config.loaded) return;
    if (c.codeReader.enabled && !c.codeReader.port.empty())
        checkPort("serial.codeReader", "code reader", c.codeReader.port, service, rows);
    if (c.irtemp.enabled && !c.irtemp.port.empty())
        checkPort("serial.irtemp", "thermometer", c.irtemp.port, service, rows);
}

} // namespace vc::check
