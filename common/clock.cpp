/*
 * Formats the current local time as text, taking a single platform::localNow snapshot per call so
 * that the fields cannot straddle a tick.
 */
#include "clock.hpp"

#include "platform.hpp"

#include <charconv>
#include <ctime>

namespace vc {
namespace {

// Keeps the last two digits of a non-negative v, so 7 gives 07 and 123 gives 23.
void put2(std::string& out, int v) {
    out.push_back(char('0' + (v / 10) % 10));
    out.push_back(char('0' + v % 10));
}

} // namespace

std::string localTimeText() {
    std::tm tm = platform::localNow();
    std::string out;
    put2(out, tm.tm_hour);
    out.push_back(':');
    put2(out, tm.tm_min);
    out.push_back(':');
    put2(out, tm.tm_sec);
    return out;
}

std::string localDateTimeText() {
    std::tm tm = platform::localNow();
    char year[8];
    auto r = std::to_chars(year, year + sizeof year, tm.tm_year + 1900);
    std::string out(year, r.ptr);
    out.push_back('/');
    // tm_mon counts from 0, so January needs the 1.
    put2(out, tm.tm_mon + 1);
    out.push_back('/');
    put2(out, tm.tm_mday);
    out.push_back(' ');
    put2(out, tm.tm_hour);
    out.push_back(':');
    put2(out, tm.tm_min);
    out.push_back(':');
    put2(out, tm.tm_sec);
    return out;
}

} // namespace vc
