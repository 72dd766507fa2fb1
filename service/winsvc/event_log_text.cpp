#include "event_log_text.hpp"

#include "utf16.hpp"

#include <charconv>

namespace vc {

std::string eventLogText(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    for (char c : message) {
        if (c == '\0') out += "\xEF\xBF\xBD";
        else out.push_back(c);
    }
    return out;
}

std::u16string cutForEventLog(std::u16string_view text, std::size_t maxUnits) {
    if (text.size() <= maxUnits) return std::u16string(text);
    // The marker's length depends on the digits of N, and N on where the cut falls: try each
    // digit count until the count of the characters left out has that many digits.
    std::u16string marker;
    std::size_t keep = 0;
    for (std::size_t digits = 1; digits <= 20; ++digits) {
        const std::size_t markerUnits = std::string_view("... (").size() + digits +
                                        std::string_view(" characters cut)").size();
        keep = utf16::safeCut(text, maxUnits > markerUnits ? maxUnits - markerUnits : 0);
        char number[24];
        auto end = std::to_chars(number, number + sizeof number,
                                 utf16::characters(text.substr(keep))).ptr;
        if (std::size_t(end - number) > digits) continue;
        const std::string ascii = "... (" + std::string(number, end) + " characters cut)";
        marker.assign(ascii.begin(), ascii.end());
        break;
    }
    std::u16string out(text.substr(0, keep));
    out += marker;
    return out;
}

} // namespace vc
