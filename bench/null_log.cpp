/*
 * Points the program-wide vc::logSink at a sink that discards what it gets and reports success.
 */
#include "null_log.hpp"

#include "lib.hpp"

namespace vcbench {

namespace {
class NullSink : public vc::LogSink {
public:
    vc::Error write(vc::LogLevel, const std::string&) override { return {}; }
};
} // namespace

void installNullLog() {
    // Static, because the global pointer keeps using it after this function returns.
    static NullSink sink;
    vc::logSink = &sink;
}

} // namespace vcbench
