#pragma once
// A log sink that drops every message, for the fuzz targets and benchmarks of the handlers,
// whose warnings would otherwise fill the terminal.
#include "log.hpp"

namespace vctest {

class NullLogSink : public vc::LogSink {
public:
    vc::Error write(vc::LogLevel, const std::string&) override { return {}; }
};

inline void installNullLog() {
    static NullLogSink sink;
    vc::logSink = &sink;
}

} // namespace vctest
