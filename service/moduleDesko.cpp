#include "tasks.hpp"
namespace vc {
void deskoStartReading() {} // document reader to come
} // namespace vc
