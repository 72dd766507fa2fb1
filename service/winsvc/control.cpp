/*
 * Checks a control action against the known names, hands it to the platform's controlService and
 * turns the outcome into an exit code.
 */
#include "control.hpp"

#include "log.hpp"
#include "version.hpp"

#include <algorithm>

namespace vc {

const std::vector<std::string> kControlActions = {"start", "stop", "restart", "install", "uninstall"};

int performControlAction(const std::string& action) {
    Error cause;
    // An unknown name never reaches controlService, but shares its failure path below.
    if (std::find(kControlActions.begin(), kControlActions.end(), action) == kControlActions.end())
        cause = Error("Unknown action " + action);
    else
        cause = controlService(action);
    if (!cause) return 0;
    logErrorf("Valid actions: %q\n", kControlActions);
    logError("Failed to " + action + " " + kServiceName + ": " + cause.message());
    return 1;
}

} // namespace vc
