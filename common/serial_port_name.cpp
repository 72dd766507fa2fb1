/*
 * Checks a name with plain ASCII comparisons, so the answer does not depend on the locale.
 */
#include "serial_port_name.hpp"

#include <string>

namespace vc {

Error checkComPortName(std::string_view name) {
    std::string_view rest = name;
    if (rest.starts_with("\\\\.\\")) rest.remove_prefix(4);
    auto isComPort = [](std::string_view n) {
        // "COM" and one to four digits make 4 to 7 characters: COM1 and COM9999 pass, while COM0
        // and COM01 fail below on the leading 0.
        if (n.size() < 4 || n.size() > 7) return false;
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(n[0]) != 'c' || lower(n[1]) != 'o' || lower(n[2]) != 'm' || n[3] == '0') return false;
        return n.substr(3).find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (isComPort(rest)) return {};
    return Error("\"" + std::string(name) +
                 "\" is not a serial port name: give COMn or \\\\.\\COMn (for example COM3); a network path, a pipe "
                 "or another device is never opened");
}

} // namespace vc
