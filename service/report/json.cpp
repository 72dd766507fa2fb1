#include "json.hpp"

#include "utf8.hpp"

#include <charconv>

namespace vc::json {

namespace {

const char hexDigits[] = "0123456789abcdef";

void appendEscape(std::string& out, unsigned codePoint) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hexDigits[(codePoint >> shift) & 0xF]);
}

void appendNumber(std::string& out, long long value, int width) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value < 0 ? -value : value);
    if (value < 0) out.push_back('-');
    for (int pad = width - int(result.ptr - digits); pad > 0; --pad) out.push_back('0');
    out.append(digits, result.ptr);
}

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
    appendTextMember(out, "year", date.Year, true);
    appendTextMember(out, "month", date.Month);
    appendTextMember(out, "day", date.Day);
    appendTextMember(out, "checksum", date.Checksum);
    appendKey(out, "checksumok");
    appendBool(out, date.ChecksumOk);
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
    if (!document.TransactionID.empty()) {
        appendTextMember(out, "transactionId", document.TransactionID, true);
        first = false;
    }
    appendTextMember(out, "type", document.IcaoType, first);
    appendTextMember(out, "subtype", document.IcaoSubtype);
    appendTextMember(out, "country", document.Country);
    appendTextMember(out, "number", document.Number);
    appendTextMember(out, "name", document.Name);
    appendTextMember(out, "surname", document.Surname);
    appendTextMember(out, "pin", document.Pin);
    appendTextMember(out, "sex", document.Sex);
    appendTextMember(out, "nationality", document.Nationality);
    appendKey(out, "birth");
    appendDate(out, document.Birth);
    appendKey(out, "expire");
    appendDate(out, document.Expire);
    out.push_back('}');
    return out;
}

std::string encode(const tPostStruct& code) {
    std::string out = "{";
    appendTextMember(out, "data", code.Data, true);
    out.push_back('}');
    return out;
}

std::string encode(const tPostTemp& reading) {
    std::string out = "{";
    appendTextMember(out, "tempAmbience", reading.TempAmbience, true);
    appendTextMember(out, "tempObject", reading.TempObject);
    appendTextMember(out, "tempBodyCompensate", reading.TempBodyCompensate);
    appendTextMember(out, "tempBody", reading.TempBody);
    out.push_back('}');
    return out;
}

std::string encode(const tHealthCheckPost& report) {
    std::string out = "{";
    appendKey(out, "timestamp", true);
    appendTimestamp(out, report.Timestamp);
    appendTextMember(out, "status", report.Status);
    appendTextMember(out, "version", report.Version);
    out.push_back('}');
    return out;
}

} // namespace vc::json
