#pragma once
// The text of an event-log entry: what the event log cannot take (a NUL, more than its
// longest insertion string) made visible instead of lost. No Windows API here, so it is tested
// on every platform; event_log_windows.cpp hands the result to the event log.
#include <cstddef>
#include <string>
#include <string_view>

namespace vc {

// The message as it goes into the event log: every NUL character replaced by U+FFFD, so the
// whole message survives as one NUL-terminated string.
std::string eventLogText(std::string_view message);

// The longest insertion string the event log takes, in UTF-16 units.
inline constexpr std::size_t kEventLogMaxUnits = 31839;

// The UTF-16 message cut to at most maxUnits units when it is longer: its beginning, then
// "... (N characters cut)", where N counts the characters (code points; a surrogate pair is
// one character) left out. A surrogate pair is never split. A message that fits is returned
// unchanged.
std::u16string cutForEventLog(std::u16string_view text, std::size_t maxUnits = kEventLogMaxUnits);

} // namespace vc
