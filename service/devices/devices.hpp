#pragma once
// The device tasks' entry points that run starts; each runs for the life of the process.
#include <string>

namespace vc {

void deskoStartReading();
void irtempStartReading(const std::string& port);
void codeReaderStartReading(const std::string& port);

} // namespace vc
