// valdorin-client-check: tells whether this workstation works, and why not.
#include "built_with.hpp"
#include "checks.hpp"
#include "cmdline.hpp"
#include "hid_layer.hpp"
#include "http.hpp"
#include "json.hpp"
#include "platform.hpp"
#include "startup.hpp"
#include "terminal.hpp"
#include "version.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace {

// The check itself, once the command line is read and the program's folder entered.
int checkWorkstation(const vc::FlagSet& flags) {
    using namespace vc;
    using namespace vc::check;

    // Answered before anything is checked, so it works without a configuration or an HTTP client.
    if (flags.getBool("version")) {
        platform::writeStdout(std::string("valdorin-client-check ") + kServiceVersion + "\nbuilt with " +
                              builtWithLine() + "\n");
        return 0;
    }
    const std::vector<std::string> accepted = splitIds(flags.get("accept"));
    // A malformed id ends the run before any row exists, so a typing error cannot pass for an
    // accepted warning.
    for (const std::string& id : accepted) {
        if (!wellFormedId(id)) {
            platform::writeStderr("-accept: \"" + id + "\" is not a row id (ids are letters, digits and . _ -, "
                                  "separated by commas)\n" + flags.usage());
            return kUsageExitCode;
        }
    }
    // One list serves every platform and version of a fleet: an id this check has no row for
    // is named and otherwise ignored.
    const std::vector<std::string> unknown = unknownIds(accepted, rowIds());
    // Goes to standard error so that standard output holds nothing but the table or the JSON
    // object. The same ids appear again in the object as acceptUnknown.
    for (const std::string& id : unknown)
        platform::writeStderr("-accept: this check has no row " + id + " (another platform's or version's); "
                              "ignored\n");

    // Comes before all the checks; on failure no rows are printed, and the exit code is 2, as for
    // a failed check.
    if (Error err = httpGlobalInit()) {
        platform::writeStderr("Cannot prepare the HTTP client: " + err.message() + "\n");
        return 2;
    }

    ConfigSource source;
    // A file named on the command line wins, and the service manager is then not asked for one.
    // The text of the source says where a relative path was taken from, because that is not the
    // folder the user called from.
    if (!flags.get("config").empty()) {
        const std::string& named = flags.get("config");
        // The program's folder is the current one by now (as for the service).
        source = {absolutePath(named), isAbsolutePath(named) ? "named with -config"
                                                             : "named with -config, taken from this program's "
                                                               "folder " + absolutePath(".") +
                                                                   " as the service takes its own -config"};
    } else {
        ConfigSourceDeps deps;
        deps.checkDirectory = absolutePath(".");
        source = findServiceConfig(deps);
    }

    std::vector<Row> rows;
    // The order matters twice. The configuration and the service come first because the checks
    // below take their findings, and rows are appended as the calls run, which is the order in
    // which they are printed.
    ConfigFindings config = checkConfiguration(source, rows);
    ServiceFindings service = checkService(source, rows);
    checkServiceLog(service, rows);
    checkServer(config, flags.getBool("send-health"), rows);
    checkClientCertificate(config, rows);
    SerialFindings serial = checkSerial(config, service, rows);
    checkReader(config, desko::hidapiBackend(), rows);
    // The row is added without the option too, as skipped, so that the list of ids does not depend
    // on the options.
    if (flags.getBool("write-event"))
        writeTestEvent(rows);
    else
        rows.push_back({"eventlog", Status::Skipped, "not asked: -write-event writes one information event", ""});
    // Must follow the last check, or later rows would be missed, and come before the output and
    // the exit code, which both have to count accepted warnings as ok.
    acceptWarnings(rows, accepted);

    std::string out;
    if (flags.getBool("json")) {
        RunInfo info;
        info.version = kServiceVersion;
        // Left unset when there is no loaded file, as is the endpoint when it is empty; renderJson
        // writes null for both.
        if (config.loaded) info.clientId = config.conf.clientID;
        if (!config.endpoint.empty()) info.endpoint = config.endpoint;
        info.host = machineName();
        std::string time;
        json::appendTimestamp(time, std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()));
        // Drops the first and last characters, the quotes of a JSON string, because renderJson
        // adds its own. A text shorter than two characters has no such pair and is kept.
        info.time = time.size() >= 2 ? time.substr(1, time.size() - 2) : time;
        info.extra.push_back({"builtWith", builtWithJson()});
        // Builds the array by hand: a size above 1 means that an id already follows the bracket,
        // so a comma is due. Two ids a and b give ["a","b"], and none give [].
        std::string unknownJson = "[";
        for (const std::string& id : unknown) unknownJson += (unknownJson.size() > 1 ? "," : "") + jsonText(id);
        info.extra.push_back({"acceptUnknown", unknownJson + "]"});
        out = renderJson(info, rows);
    } else {
        out = renderTable(rows, stdoutTakesColour());
    }
    // Written before the exit below, since std::_Exit does no cleaning up that could still bring
    // output out.
    platform::writeStdout(out);
    // A port's open that never ended still runs on its thread: end without the static
    // objects' destructors, which that thread may yet reach.
    if (serial.outstanding) std::_Exit(exitCode(rows));
    return exitCode(rows);
}

} // namespace

int main(int argc, char** argv) {
    using namespace vc;
    using namespace vc::check;

    Startup startup;
    // A failed start counts like a failed check; 1 would tell fleet tools that there were only
    // warnings.
    startup.cannotStart = 2;
    // The configuration path means what it means to the service: relative to its folder.
    startup.folder = ProgramFolder::EnterAfterFlags;
    startup.flags = [](FlagSet& flags) {
        flags.addString("accept", "", "Count the warnings of the rows `ID[,ID...]` as ok (an error stays an error; "
                                      "an id this check has no row for is named and ignored)");
        flags.addString("config", "", "Configuration file (default: the one the installed service reads); a relative "
                                      "`PATH` is taken from this program's folder, not the current one");
        flags.addBool("json", "Print one JSON object for fleet tools instead of the table");
        flags.addBool("send-health", "Post one real health report to the server (it creates a record there)");
        flags.addBool("version", "Print the program's name and version and end");
        flags.addBool("write-event", "Write one informational event through the service's event-log sink");
    };
    startup.usageError = kUsageExitCode;
    startup.helpOnStdout = true;
    // Repeats for people what exitCode and kUsageExitCode return, so a change there has to be made
    // here too.
    startup.helpFooter = "Exit code: 0 all ok, 1 warnings only, 2 a check failed, 3 usage error.\n";
    return startProgram(argc, argv, startup, [](Started& started) { return checkWorkstation(started.flags); });
}
