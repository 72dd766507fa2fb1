#include "tasks.hpp"
namespace vc {
void codeReaderStartReading(const std::string&) {} // code reader to come
} // namespace vc
