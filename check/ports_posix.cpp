/*
 * Lists the serial ports of a Linux machine from sysfs and answers questions about single ports.
 * Each tty with a device behind it becomes an entry, and the directories above that device are
 * searched for the USB ids. Whatever cannot be read stays empty, so a port without USB data is
 * still listed.
 */
#include "checks.hpp"

#include "platform.hpp"
#include "serial_port.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <sys/stat.h>

namespace vc::check {

namespace {

namespace fs = std::filesystem;

// Sysfs ends its values with a newline, which is cut off here. An unreadable file gives an empty
// text, the same as an empty one.
std::string firstLine(const fs::path& file) {
    std::string text;
    if (platform::readFile(file.string(), text, 4096)) return {};
    if (auto nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
    return text;
}

std::optional<std::uint16_t> hexFile(const fs::path& file) {
    std::string text = firstLine(file);
    // Sysfs holds bare digits such as 0403, while parseUsbIds looks for them after a VID_ mark, so
    // the mark is put in front. Product ids take this way too, which is why the vendor field is
    // read for both.
    UsbIds ids = parseUsbIds("VID_" + text, "");
    return ids.vendorID ? ids.vendorID : std::nullopt;
}

} // namespace

std::vector<SerialPortInfo> listSerialPorts() {
    std::error_code ec;
    // /dev/serial/by-id names each USB port after its maker, product and serial number.
    std::map<std::string, std::string> byId;
    // With ec a missing directory, usual when no USB port is attached, gives an empty loop instead
    // of an exception.
    for (const auto& link : fs::directory_iterator("/dev/serial/by-id", ec)) {
        // Resolves the link to the device node, so the key is a name like ttyUSB0, as the loop
        // over /sys/class/tty uses it.
        fs::path target = fs::canonical(link.path(), ec);
        if (!ec) byId[target.filename().string()] = link.path().filename().string();
    }
    std::vector<SerialPortInfo> out;
    for (const auto& tty : fs::directory_iterator("/sys/class/tty", ec)) {
        const std::string name = tty.path().filename().string();
        if (!fs::exists(tty.path() / "device", ec)) continue; // virtual terminals, ptys
        // The kernel lists every legacy UART slot; type 0 means no UART behind it.
        if (name.starts_with("ttyS") && firstLine(tty.path() / "type") == "0") continue;
        SerialPortInfo info;
        info.name = name;
        if (auto it = byId.find(name); it != byId.end()) info.description = it->second;
        // A USB adapter: the nearest USB device above the port has the ids.
        fs::path device = fs::canonical(tty.path() / "device", ec);
        // Climbs one directory at a time until one holds idVendor, and ends at the root for a port
        // that is not on USB. If the path could not be resolved, ec skips the search.
        for (fs::path dir = device; !ec && dir.has_relative_path() && dir != dir.parent_path(); dir = dir.parent_path()) {
            if (!fs::exists(dir / "idVendor", ec)) continue;
            info.vendorID = hexFile(dir / "idVendor");
            info.productID = hexFile(dir / "idProduct");
            info.serialNumber = firstLine(dir / "serial");
            if (info.description.empty()) {
                std::string maker = firstLine(dir / "manufacturer"), product = firstLine(dir / "product");
                info.description = maker + (maker.empty() || product.empty() ? "" : " ") + product;
            }
            break;
        }
        out.push_back(std::move(info));
    }
    // Directory order is not defined, so the names are sorted as text: ttyS10 comes before ttyS2.
    std::sort(out.begin(), out.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.name < b.name; });
    return out;
}

bool serialPortExists(const std::string& name) {
    struct stat st {};
    // stat follows links, so a link to a port counts as well; a regular file of that name does
    // not.
    return ::stat(serialDevicePath(name).c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

} // namespace vc::check

namespace vc::check {

bool sameSerialPort(const std::string& a, const std::string& b) {
    return serialDevicePath(a) == serialDevicePath(b);
}

} // namespace vc::check
