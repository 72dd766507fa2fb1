// valdorin-client-thin: opens the server's web front-end for this workstation in the
// desktop's URL handler (the default browser) and ends.
#include "build_info.hpp"
#include "cmdline.hpp"
#include "fallback_log.hpp"
#include "ini.hpp"
#include "launcher.hpp"
#include "opener.hpp"
#include "platform.hpp"

int main(int argc, char** argv) {
    using namespace vc;

    if (Error err = platform::loadLibrariesFromSystemOnly()) {
        fallbackLog(err.message());
        return 1;
    }

    // 1. Working directory: the directory of the invocation path. With an empty command line
    // there is no invocation path and the current directory stays.
    std::vector<std::string> args = platform::arguments(argc, argv);
    std::string argv0 = args.empty() ? std::string() : args.front();
    if (!argv0.empty()) {
        if (Error err = platform::enterProgramDirectory(argv0)) {
            fallbackLog(err.message());
            return 1;
        }
    }

    // 2. Build identity.
    platform::writeStdout(std::string(VC_THIN_BUILD_LABEL) + " v" + VC_THIN_VERSION + "\n");

    // 3. Command line.
    FlagSet flags(argv0);
    flags.addString("config", "config.ini", "Configuration file");
    if (std::optional<int> exitCode = flags.parseAtStart(args)) return *exitCode;

    // 4. and 5. Configuration.
    IniFile ini;
    if (Error err = ini.load(flags.get("config"))) {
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
}
