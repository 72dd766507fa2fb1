#pragma once
// How a test takes what the service logs. The log goes to one process-wide sink (vc::logSink,
// set once at start-up in the programs); a test swaps it with UseLogSink, which puts the
// previous sink back when it ends, and nothing else in the tests assigns it. CaptureLog is the
// sink most tests want: it collects the messages as "I: text", "W: text", "E: text".
#include "log.hpp"

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vctest {

// Puts sink (nullptr: none at all) in the place of the process's log sink while it lives.
class UseLogSink {
public:
    explicit UseLogSink(vc::LogSink* sink) : previous_(vc::logSink) { vc::logSink = sink; }
    ~UseLogSink() { vc::logSink = previous_; }
    UseLogSink(const UseLogSink&) = delete;
    UseLogSink& operator=(const UseLogSink&) = delete;

private:
    vc::LogSink* previous_;
};

// Collects the log while it lives.
class CaptureLog : public vc::LogSink {
public:
    CaptureLog() = default;
    // Hands every line to onLine instead, as it is written: for a test that keeps one list of
    // everything a task does, the log among it.
    explicit CaptureLog(std::function<void(const std::string&)> onLine) : onLine_(std::move(onLine)) {}
    CaptureLog(const CaptureLog&) = delete;
    CaptureLog& operator=(const CaptureLog&) = delete;

    vc::Error write(vc::LogLevel level, const std::string& message) override {
        static const char* const prefix[] = {"I: ", "W: ", "E: "};
        std::string line = prefix[int(level)] + message;
        if (onLine_) {
            onLine_(line);
            return {};
        }
        std::lock_guard<std::mutex> guard(lock_);
        lines_.push_back(std::move(line));
        return {};
    }

    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> guard(lock_);
        return lines_;
    }

private:
    std::function<void(const std::string&)> onLine_;
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
    UseLogSink use_{this}; // last: in place once the rest is built, gone before it is torn down
};

} // namespace vctest
