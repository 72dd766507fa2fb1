#pragma once
// A log sink that drops every message, for programs that run the device handlers without
// wanting their warnings on the terminal (the fuzz targets and benchmarks).
#include "log.hpp"

namespace vc {

class NullLogSink : public LogSink {
public:
    Error write(LogLevel, const std::string&) override { return {}; }
};

// Makes the null sink the process-wide one; call before any facade call, as with any sink.
inline void installNullLog() {
    static NullLogSink sink;
    logSink = &sink;
}

} // namespace vc
