#pragma once
// The message bodies the service posts and their JSON form: compact objects, members in
// record order, HTML-safe string escaping, flags as true/false and UTC timestamps. The
// document's body is desko's record (desko.hpp).
#include "desko.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace vc {

// The body of a scanned code.
struct CodeBody {
    std::string data;
};

// The body of a temperature reading; values are texts, empty when not read.
struct TemperatureBody {
    std::string tempAmbience;
    std::string tempObject;
    std::string tempBodyCompensate;
    std::string tempBody;
};

using TimePoint = std::chrono::sys_time<std::chrono::nanoseconds>;

// The body of a health report.
struct HealthReport {
    TimePoint timestamp; // wall-clock time the report was built
    std::string status;  // readerStatus at that time
    std::string version; // kServiceVersion
};

} // namespace vc

namespace vc::json {

// Appends text as a JSON string, quotes included.
void appendString(std::string& out, std::string_view text);

// Appends true or false.
void appendBool(std::string& out, bool flag);

// Appends the time as a JSON string in RFC 3339 form in UTC:
// "YYYY-MM-DDTHH:MM:SS[.fraction]Z", the fraction (at most nine digits) without trailing
// zeros and left out when zero. Meant for the years 0 to 9999.
void appendTimestamp(std::string& out, TimePoint time);

std::string encode(const desko::IcaoDocument& document);
std::string encode(const CodeBody& code);
std::string encode(const TemperatureBody& reading);
std::string encode(const HealthReport& report);

} // namespace vc::json
