#pragma once
#include "error.hpp"

#include <string>
#include <vector>

namespace vc {

// The control actions, in the order the failure message lists them.
extern const std::vector<std::string> kControlActions;

// Performs the action; on failure logs the "Valid actions" line and the failure text.
// Returns the exit code (0 success, 1 failure).
int performControlAction(const std::string& action);

// Carries out one of the known control actions on the service manager. One implementation per
// platform (control_windows.cpp, control_posix.cpp).
Error controlService(const std::string& action);

} // namespace vc
