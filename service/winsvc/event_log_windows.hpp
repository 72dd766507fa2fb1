#pragma once
// The log sink of service mode: events in the Application log under the source
// valdorin-client.
#include "log.hpp"

#include <memory>

namespace vc {

// Opens the event source; fails with the system's text when it cannot be registered.
Error makeEventLogSink(std::unique_ptr<LogSink>& sink);

} // namespace vc
