/*
 * Writes a timestamped line to standard error, with a process-wide mutex held for the write so
 * that threads take turns.
 */
#include "fallback_log.hpp"

#include "clock.hpp"
#include "platform.hpp"

#include <mutex>

namespace vc {

void fallbackLog(const std::string& message) {
    static std::mutex lock;
    std::string line = localDateTimeText();
    line.push_back(' ');
    line += message;
    if (line.back() != '\n') line.push_back('\n');
    std::lock_guard<std::mutex> guard(lock);
    platform::writeStderr(line);
}

} // namespace vc
