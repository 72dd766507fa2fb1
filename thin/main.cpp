// valdorin-client-thin: opens the server's web front-end for this workstation in the
// desktop's URL handler (the default browser) and ends.
#include "build_info.hpp"
#include "fallback_log.hpp"
#include "ini.hpp"
#include "launcher.hpp"
#include "opener.hpp"
#include "platform.hpp"
#include "startup.hpp"

int main(int argc, char** argv) {
    using namespace vc;

    // 1. Working directory: the directory of the invocation path. With an empty command line
    // there is no invocation path and the current directory stays.
    Startup startup;
    // 2. Build identity.
    startup.announce = [] { platform::writeStdout(std::string(VC_THIN_BUILD_LABEL) + " v" + VC_THIN_VERSION + "\n"); };
    // 3. Command line.
    startup.flags = [](FlagSet& flags) { flags.addString("config", "config.ini", "Configuration file"); };
    return startProgram(argc, argv, startup, [](Started& started) {
        // 4. and 5. Configuration.
        IniFile ini;
        if (Error err = ini.load(started.flags.get("config"))) {
            fallbackLog(err.message());
            return 1;
        }
        thin::LauncherConfig config = thin::readLauncherConfig(ini);

        // 6. and 7. The front-end address; an unparsable ServerURL is reported and nothing opens.
        std::string address;
        if (Error err = thin::frontEndAddress(config, address)) {
            platform::writeStdout(err.message() + "\n");
            return 0;
        }

        // 8. and 9. Hand it to the URL handler and end without waiting.
        if (Error err = thin::openAddress(address)) {
            fallbackLog(err.message());
            return 1;
        }
        return 0;
    });
}
