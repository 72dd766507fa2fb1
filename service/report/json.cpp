/*
 * Builds the JSON text of the report bodies by appending to one output string, with no document
 * tree in between. Each encode overload opens the object, appends its members in a fixed order and
 * closes it; the helpers below it write keys, strings, dates and numbers. No state is kept between
 * calls, so the caller of a helper must say which member is the first, as that decides where
 * commas go. Keys and values alike pass through appendString, which does the quoting and escaping.
 */
#include "json.hpp"

#include "utf8.hpp"

#include <charconv>

namespace vc::json {

namespace {

const char kHexDigits[] = "0123456789abcdef";

void appendEscape(std::string& out, unsigned codePoint) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHexDigits[(codePoint >> shift) & 0xF]);
}

// Pads with zeros to at least width digits and never cuts a longer number. The sign is not counted
// in the width: 7 at width 2 gives 07, and -5 at width 4 gives -0005.
void appendNumber(std::string& out, long long value, int width) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value < 0 ? -value : value);
    if (value < 0) out.push_back('-');
    for (int pad = width - int(result.ptr - digits); pad > 0; --pad) out.push_back('0');
    out.append(digits, result.ptr);
}

// first must be true for the member right after the opening brace and false for the others, or the
// object gets a stray comma or lacks one.
void appendKey(std::string& out, std::string_view key, bool first = false) {
    if (!first) out.push_back(',');
    appendString(out, key);
    out.push_back(':');
}

void appendTextMember(std::string& out, std::string_view key, const std::string& value,
                      bool first = false) {
    appendKey(out, key, first);
    appendString(out, value);
}

void appendDate(std::string& out, const desko::IcaoDate& date) {
    out.push_back('{');
    appendTextMember(out, "year", date.year, true);
    appendTextMember(out, "month", date.month);
    appendTextMember(out, "day", date.day);
    appendTextMember(out, "checksum", date.checksum);
    appendKey(out, "checksumok");
    appendBool(out, date.checksumOk);
    out.push_back('}');
}

} // namespace

// Written by hand: the HTML-safe escaping must match the wire form byte for byte.
void appendString(std::string& out, std::string_view text) {
    out.push_back('"');
    for (size_t i = 0; i < text.size();) {
        unsigned codePoint = 0;
        size_t length = utf8::sequence(text, i, codePoint);
        if (length == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        switch (codePoint) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<':
        case '>':
        case '&':
        case 0x2028:
        case 0x2029: appendEscape(out, codePoint); break;
        default:
            if (codePoint < 0x20)
                appendEscape(out, codePoint);
            else
                out.append(text.substr(i, length));
        }
        i += length;
    }
    out.push_back('"');
}

void appendBool(std::string& out, bool flag) { out += flag ? "true" : "false"; }

void appendTimestamp(std::string& out, TimePoint time) {
    using namespace std::chrono;
    // floor rounds towards the past, so the time of day stays non-negative even before 1970, where
    // a truncating cast would pick the following day.
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss<nanoseconds> clock{time - day};
    out.push_back('"');
    appendNumber(out, int(date.year()), 4);
    out.push_back('-');
    appendNumber(out, unsigned(date.month()), 2);
    out.push_back('-');
    appendNumber(out, unsigned(date.day()), 2);
    out.push_back('T');
    appendNumber(out, clock.hours().count(), 2);
    out.push_back(':');
    appendNumber(out, clock.minutes().count(), 2);
    out.push_back(':');
    appendNumber(out, clock.seconds().count(), 2);
    long long fraction = clock.subseconds().count();
    if (fraction != 0) {
        int digits = 9;
        // Dropping trailing zeros shortens the width with them, which keeps the leading zeros
        // right: 5000000 ns ends as 5 with width 3, written .005. A whole second gets no fraction
        // at all.
        while (fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
        out.push_back('.');
        appendNumber(out, fraction, digits);
    }
    out += "Z\"";
}

std::string encode(const desko::IcaoDocument& document) {
    std::string out = "{";
    bool first = true;
    if (!document.transactionID.empty()) {
        appendTextMember(out, "transactionId", document.transactionID, true);
        first = false;
    }
    // Takes the place of the first member when the transaction ID is empty and left out; the other
    // members are written even when empty.
    appendTextMember(out, "type", document.icaoType, first);
    appendTextMember(out, "subtype", document.icaoSubtype);
    appendTextMember(out, "country", document.country);
    appendTextMember(out, "number", document.number);
    appendTextMember(out, "name", document.name);
    appendTextMember(out, "surname", document.surname);
    appendTextMember(out, "pin", document.pin);
    appendTextMember(out, "sex", document.sex);
    appendTextMember(out, "nationality", document.nationality);
    appendKey(out, "birth");
    appendDate(out, document.birth);
    appendKey(out, "expire");
    appendDate(out, document.expire);
    out.push_back('}');
    return out;
}

std::string encode(const CodeBody& code) {
    std::string out = "{";
    appendTextMember(out, "data", code.data, true);
    out.push_back('}');
    return out;
}

std::string encode(const TemperatureBody& reading) {
    std::string out = "{";
    appendTextMember(out, "tempAmbience", reading.tempAmbience, true);
    appendTextMember(out, "tempObject", reading.tempObject);
    appendTextMember(out, "tempBodyCompensate", reading.tempBodyCompensate);
    appendTextMember(out, "tempBody", reading.tempBody);
    out.push_back('}');
    return out;
}

std::string encode(const HealthReport& report) {
    std::string out = "{";
    appendKey(out, "timestamp", true);
    appendTimestamp(out, report.timestamp);
    appendTextMember(out, "status", report.status);
    appendTextMember(out, "version", report.version);
    out.push_back('}');
    return out;
}

} // namespace vc::json
