/*
 * Refuses every control action with an error, whatever its name.
 */
#include "control.hpp"

namespace vc {

Error controlService(const std::string&) {
    return Error("service control is not supported on this platform");
}

} // namespace vc
