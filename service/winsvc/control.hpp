#pragma once
#include <string>
#include <vector>

namespace vc {

// The control actions, in the order the failure message lists them.
extern const std::vector<std::string> controlActions;

// Performs the action; on failure logs the "Valid actions" line and the failure text.
// Returns the exit code (0 success, 1 failure).
int performControlAction(const std::string& action);

} // namespace vc
