/*
 * Reads a USB device's vendor and product numbers and its serial number from Windows hardware and
 * instance ids. The hardware id is searched first and the instance id fills in a missing number;
 * unless both numbers are found, both are cleared and no serial is given. Matching runs on
 * upper-cased copies.
 */
#include "checks.hpp"

#include <charconv>

namespace vc::check {

namespace {

// The four hex digits after "<tag>" where the tag starts the text or follows '\', '&' or '+'.
std::optional<std::uint16_t> hexAfter(std::string_view text, std::string_view tag) {
    for (std::size_t at = 0; (at = text.find(tag, at)) != std::string_view::npos; at += tag.size()) {
        if (at != 0 && text[at - 1] != '\\' && text[at - 1] != '&' && text[at - 1] != '+') continue;
        std::string_view digits = text.substr(at + tag.size(), 4);
        std::uint16_t value = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        // All four characters must be hexadecimal: "VID_0403" gives 0x0403, while "VID_04G3" stops
        // at the G and the search goes on.
        if (digits.size() == 4 && ec == std::errc() && end == digits.data() + 4) return value;
    }
    return std::nullopt;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

} // namespace

UsbIds parseUsbIds(std::string_view hardwareID, std::string_view instanceID) {
    UsbIds out;
    const std::string hw = upper(hardwareID);
    out.vendorID = hexAfter(hw, "VID_");
    out.productID = hexAfter(hw, "PID_");
    const std::string instance = upper(instanceID);
    if (!out.vendorID) out.vendorID = hexAfter(instance, "VID_");
    if (!out.productID) out.productID = hexAfter(instance, "PID_");
    if (!out.vendorID || !out.productID) {
        out.vendorID.reset();
        out.productID.reset();
    }

    // The instance id's parts, split at '\'; the serial keeps its original case.
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        std::size_t end = instanceID.find('\\', start);
        parts.push_back(instanceID.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // A serial number only of a device whose ids were read.
    if (parts.size() < 3 || !out.vendorID) return out;
    if (upper(parts[0]) == "USB") {
        // An '&' marks an id that Windows generated for a device without a serial number.
        if (parts[2].find('&') == std::string_view::npos) out.serialNumber = std::string(parts[2]);
    } else if (upper(parts[0]) == "FTDIBUS") {
        // VID_xxxx+PID_xxxx+<serial><port letter>
        std::string_view ids = parts[1];
        // "VID_0403+PID_6001+AB12A" gives "AB12A", port letter included. "VID_0403+PID_6001" has
        // no "PID_" before its last '+', so it gives no serial.
        std::size_t plus = ids.rfind('+');
        if (plus != std::string_view::npos && upper(ids.substr(0, plus)).find("PID_") != std::string::npos)
            out.serialNumber = std::string(ids.substr(plus + 1));
    }
    return out;
}

} // namespace vc::check
