// valdorin-client-check: tells whether this workstation works, and why not.
#include "built_with.hpp"
#include "checks.hpp"
#include "cmdline.hpp"
#include "fallback_log.hpp"
#include "hid_layer.hpp"
#include "http.hpp"
#include "platform.hpp"
#include "terminal.hpp"
#include "version.hpp"

int main(int argc, char** argv) {
    using namespace vc;
    using namespace vc::check;

    // Before anything can load a library by name (hid.dll, the TLS provider's DLLs).
    if (Error err = platform::loadLibrariesFromSystemOnly()) {
        fallbackLog(err.message());
        return 2;
    }
    std::vector<std::string> args = platform::arguments(argc, argv);
    std::string argv0 = args.empty() ? std::string() : args.front();

    FlagSet flags(argv0);
    flags.addString("config", "config.ini", "Configuration file");
    flags.addBool("version", "Print the version and the library versions built with, then exit");
    flags.addBool("json", "Print one JSON object for fleet tools instead of the table");
    flags.addBool("send-health", "Post one real health report to the server (it creates a record there)");
    flags.addBool("write-event", "Write one informational event through the service's event-log sink");
    FlagSet::Result parsed = flags.parse(std::vector<std::string>(args.empty() ? args.end() : args.begin() + 1, args.end()));
    if (parsed.outcome == FlagSet::Outcome::Help) {
        platform::writeStdout(flags.usage() +
                              "Exit code: 0 all ok, 1 warnings only, 2 a check failed, 3 usage error.\n");
        return 0;
    }
    if (parsed.outcome == FlagSet::Outcome::Error) {
        platform::writeStderr(parsed.message + "\n" + flags.usage());
        return kUsageExitCode;
    }

    if (flags.getBool("version")) {
        platform::writeStdout(std::string("valdorin-client-check ") + kServiceVersion + "\nbuilt with " +
                              builtWithLine() + "\n");
        return 0;
    }

    // The configuration path means what it means to the service: relative to its folder.
    if (Error err = platform::enterProgramDirectory(argv0)) {
        fallbackLog(err.message());
        return 2;
    }
    if (Error err = httpGlobalInit()) {
        platform::writeStderr("Cannot prepare the HTTP client: " + err.message() + "\n");
        return 2;
    }

    std::vector<Row> rows;
    ConfigFindings config = checkConfiguration(flags.get("config"), rows);
    ServiceFindings service = checkService(rows);
    checkServer(config, flags.getBool("send-health"), rows);
    checkSerial(config, service, rows);
    checkReader(config, desko::hidapiBackend(), rows);
    if (flags.getBool("write-event")) writeTestEvent(rows);

    platform::writeStdout(flags.getBool("json") ? renderJson(rows) : renderTable(rows, stdoutTakesColour()));
    return exitCode(rows);
}
