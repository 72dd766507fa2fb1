#pragma once
// devices/ owns the device tasks: the serial link and its connection loop, the code reader, the
// thermometer and the document-reader supervisor. It may use report/, log/, common/ and desko/.
//
// The device tasks' entry points that run starts; each runs for the life of the process.
#include <string>

namespace vc {

void deskoStartReading();
void irtempStartReading(const std::string& port);
void codeReaderStartReading(const std::string& port);

} // namespace vc
