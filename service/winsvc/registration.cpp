/*
 * Joins the service's name and version into one description string.
 */
#include "registration.hpp"

#include "version.hpp"

namespace vc {

std::string serviceDescription() {
    return std::string(kServiceName) + " (" + kServiceVersion + ")";
}

} // namespace vc
