#include "tasks.hpp"
namespace vc {
void irtempStartReading(const std::string&) {} // thermometer to come
} // namespace vc
