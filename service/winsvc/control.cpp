#include "control.hpp"

#include "log.hpp"
#include "version.hpp"

#include <algorithm>

namespace vc {

const std::vector<std::string> controlActions = {"start", "stop", "restart", "install", "uninstall"};

int performControlAction(const std::string& action) {
    Error cause;
    if (std::find(controlActions.begin(), controlActions.end(), action) == controlActions.end())
        cause = Error("Unknown action " + action);
    else
        cause = controlService(action);
    if (!cause) return 0;
    logErrorf("Valid actions: %q\n", controlActions);
    logError("Failed to " + action + " " + serviceName + ": " + cause.message());
    return 1;
}

} // namespace vc
