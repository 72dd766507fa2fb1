#pragma once
// devices/ owns the device tasks: the serial link and its connection loop, the code reader, the
// thermometer and the document-reader supervisor. It may use report/, log/, common/ and desko/.
//
// The device tasks' entry points that run starts; each runs for the life of the process and
// posts through the reporter it is given.
#include "health_check.hpp"
#include "reporter.hpp"
#include "serial_loop.hpp"

#include <string>

namespace vc {

// The document reader; its connects and losses go to health.
void deskoStartReading(const Reporter& reporter, HealthState& health);
// The serial devices, on the configured port.
[[noreturn]] void irtempStartReading(const std::string& port, const Reporter& reporter,
                                     SerialLoopDeps deps = {});
[[noreturn]] void codeReaderStartReading(const std::string& port, const Reporter& reporter,
                                         SerialLoopDeps deps = {});

} // namespace vc
