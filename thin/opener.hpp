#pragma once
// Hands an address to the desktop's URL handler (one source file per platform).
//   Windows: the system's rundll32 with "url.dll,FileProtocolHandler" and the address.
//   Other systems: xdg-open with the address.
// The handler is looked up in the absolute directories of PATH only; a program of the same
// name in the current directory that is not the very file found there is a failure, and
// nothing is started. The handler is not waited for.
#include "error.hpp"

#include <string>

namespace vc::thin {

Error openAddress(const std::string& address);

} // namespace vc::thin
