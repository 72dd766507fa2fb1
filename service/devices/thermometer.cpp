#include "thermometer.hpp"

#include "log.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace vc {

namespace {

constexpr std::string_view kAmbiencePrefix = "T Ambience = ";
constexpr std::string_view kObjectPrefix = "T Object = ";
constexpr std::string_view kBodyPrefix = "T body = ";
constexpr std::string_view kCompensatedSuffix = "ambience compensate";
constexpr std::string_view kMeasurementEnd = "cfg.mode";

bool isTrimmed(char c) { return c == ' ' || c == '\r' || c == '\n'; }

std::string_view trimLine(std::string_view s) {
    while (!s.empty() && isTrimmed(s.front())) s.remove_prefix(1);
    while (!s.empty() && isTrimmed(s.back())) s.remove_suffix(1);
    return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// For a well-formed decimal number that the parser found out of range: true when its magnitude
// is below 1 (an underflow, whose nearest single-precision value is a zero), false when above.
bool magnitudeBelowOne(std::string_view token) {
    std::size_t i = 0;
    if (i < token.size() && token[i] == '-') ++i;
    bool seenSignificant = false, afterPoint = false;
    long long intDigits = 0, leadingFractionZeros = 0;
    for (; i < token.size() && (isDigit(token[i]) || token[i] == '.'); ++i) {
        if (token[i] == '.') {
            afterPoint = true;
        } else if (!afterPoint) {
            if (seenSignificant || token[i] != '0') {
                seenSignificant = true;
                ++intDigits;
            }
        } else if (!seenSignificant) {
            if (token[i] == '0')
                ++leadingFractionZeros;
            else
                seenSignificant = true;
        }
    }
    // The decimal exponent of the first significant digit, then of the whole number.
    long long order = intDigits > 0 ? intDigits - 1 : -(leadingFractionZeros + 1);
    long long exponent = 0;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
        for (; i < token.size() && isDigit(token[i]); ++i)
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (token[i] - '0');
        if (negative) exponent = -exponent;
    }
    return order + exponent < 0;
}

// Splits at every "=": exactly two parts, the second trimmed of spaces, CRs and LFs and cut at
// its first space. Nothing when the line does not have exactly two parts.
std::optional<std::string_view> valueToken(std::string_view line) {
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || line.find('=', eq + 1) != std::string_view::npos)
        return std::nullopt;
    std::string_view value = trimLine(line.substr(eq + 1));
    return value.substr(0, value.find(' '));
}

} // namespace

std::optional<std::string> formatTemperature(std::string_view token) {
    // One leading plus sign is taken as part of a number, as a minus sign is.
    if (token.size() >= 2 && token[0] == '+' && (isDigit(token[1]) || token[1] == '.'))
        token.remove_prefix(1);
    if (token.empty()) return std::nullopt;
    float value = 0;
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value,
                                     std::chars_format::general);
    if (end != token.data() + token.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        if (!magnitudeBelowOne(token)) return std::nullopt; // beyond the single-precision range
        value = token.front() == '-' ? -0.0f : 0.0f;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    if (!std::isfinite(value)) return std::nullopt; // "inf", "nan"
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, double(value), std::chars_format::fixed, 2);
    if (r.ec != std::errc()) return std::nullopt;
    return std::string(buf, r.ptr);
}

void ThermometerHandler::startConnection() {
    remainder_.clear();
    values_ = TemperatureBody{};
}

void ThermometerHandler::take(std::string_view bytes) {
    std::size_t scanFrom = remainder_.size();
    remainder_.append(bytes);
    std::size_t lineStart = 0;
    for (std::size_t lf = remainder_.find('\n', scanFrom); lf != std::string::npos;
         lf = remainder_.find('\n', lineStart)) {
        handleLine(std::string_view(remainder_).substr(lineStart, lf - lineStart));
        lineStart = lf + 1;
    }
    remainder_.erase(0, lineStart);
    if (remainder_.size() > kThermometerMaxPendingBytes) {
        logWarningf("Thermometer input discarded: %s bytes arrived without a line end (LF), more "
                    "than the limit of %s bytes; check the thermometer's line settings",
                    remainder_.size(), kThermometerMaxPendingBytes);
        remainder_.clear();
    }
}

void ThermometerHandler::handleLine(std::string_view raw) {
    std::string_view line = trimLine(raw);
    auto extract = [&](std::string& into, bool commaRule) {
        std::optional<std::string_view> token = valueToken(line);
        if (!token) return;
        std::string_view t = *token;
        if (commaRule && !t.empty() && t.back() == ',') t.remove_suffix(1);
        if (std::optional<std::string> text = formatTemperature(t)) into = std::move(*text);
    };
    if (line.starts_with(kAmbiencePrefix)) extract(values_.tempAmbience, false);
    if (line.starts_with(kObjectPrefix)) extract(values_.tempObject, false);
    if (line.starts_with(kBodyPrefix)) {
        if (line.ends_with(kCompensatedSuffix))
            extract(values_.tempBodyCompensate, false);
        else
            extract(values_.tempBody, true);
    }
    if (line.starts_with(kMeasurementEnd)) {
        TemperatureBody reading = values_;
        post_(reading);
        values_ = TemperatureBody{};
    }
}

void thermometerStartReading(const std::string& port, const Reporter& reporter, SerialLoopDeps deps) {
    ThermometerHandler handler(
        [&reporter](const TemperatureBody& reading) { reporter.sendTemperature(reading); });
    serialStartReading(port, handler, std::move(deps));
}

} // namespace vc
