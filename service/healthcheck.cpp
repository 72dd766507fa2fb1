#include "healthcheck.hpp"
#include "tasks.hpp"
namespace vc {
// placeholders: the health task is being written
void healthCheck() {}
void reportReaderStatus(const std::string&) {}
} // namespace vc
