#include "tasks.hpp"
namespace vc {
void healthCheck() {} // reporting to come
} // namespace vc
