#pragma once
// The fixed line writer used before the log sink exists and when it fails:
// "YYYY/MM/DD HH:MM:SS message" on standard error, one write per line.
#include <string>

namespace vc {

void fallbackLog(const std::string& message);

} // namespace vc
