#pragma once
// The JSON form of every message the service posts: compact objects, members in record order,
// HTML-safe string escaping, flags as true/false and UTC timestamps.
#include "desko.hpp"
#include "reporter.hpp"

#include <chrono>
#include <string>
#include <string_view>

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
