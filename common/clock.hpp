#pragma once
// Local wall-clock texts used by the log writers.
#include <string>

namespace vc {

// "HH:MM:SS", local time, 24-hour clock.
std::string localTimeText();
// "YYYY/MM/DD HH:MM:SS", local time.
std::string localDateTimeText();

} // namespace vc
