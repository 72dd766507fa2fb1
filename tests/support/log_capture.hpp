#pragma once
// Collects what the service logs while a test runs, as "I: text", "W: text", "E: text".
#include "log.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace vctest {

// Takes the place of the process's log sink while it lives.
class CaptureLog : public vc::LogSink {
public:
    CaptureLog() : previous_(vc::logSink) { vc::logSink = this; }
    ~CaptureLog() override { vc::logSink = previous_; }
    CaptureLog(const CaptureLog&) = delete;
    CaptureLog& operator=(const CaptureLog&) = delete;

    vc::Error write(vc::LogLevel level, const std::string& message) override {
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
    vc::LogSink* previous_;
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

} // namespace vctest
