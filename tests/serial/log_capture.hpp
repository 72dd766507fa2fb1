#pragma once
// Collects what the service logs while a test runs, as "I: text", "W: text", "E: text".
#include "lib.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace vc::test {

class LogCapture : public LogSink {
public:
    LogCapture() : previous_(logSink) { logSink = this; }
    ~LogCapture() override { logSink = previous_; }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    Error write(LogLevel level, const std::string& message) override {
        static const char* const prefix[] = {"I: ", "W: ", "E: "};
        std::lock_guard<std::mutex> guard(lock_);
        lines_.push_back(prefix[int(level)] + message);
        return {};
    }

    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> guard(lock_);
        return lines_;
    }

private:
    LogSink* previous_;
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

} // namespace vc::test
