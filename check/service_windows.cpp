/*
 * Examines the registered Windows service step by step and writes a row for each aspect, from
 * registration and state to its program, folder, configuration file and recovery actions. The
 * service manager is opened first, then the service, and the later service queries use that
 * handle. When either cannot be opened, the rows that depend on it are written as skipped, while
 * the configuration file and the event source are still checked. The findings returned beside the
 * rows tell whether the service is installed and running, and its process id. The remaining
 * functions supply advice wording, the computer name and a test event.
 */
#include "checks.hpp"

#include "event_log_windows.hpp"
#include "folder_guard_windows.hpp"
#include "handles_windows.hpp"
#include "program_path.hpp"
#include "registration.hpp"
#include "service_manager_windows.hpp"
#include "service_program.hpp"
#include "text_conv.hpp"
#include "version.hpp"

#include <windows.h>

#include <charconv>
#include <vector>

namespace vc::check {

namespace {

// An ordinal comparison ignores case without regard to the user's language, as Windows file names
// need. It compares spelling and resolves no path.
bool sameFileName(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

const char* stateName(DWORD state) {
    switch (state) {
    case SERVICE_STOPPED: return "stopped";
    case SERVICE_START_PENDING: return "starting";
    case SERVICE_STOP_PENDING: return "stopping";
    case SERVICE_RUNNING: return "running";
    case SERVICE_CONTINUE_PENDING: return "continuing";
    case SERVICE_PAUSE_PENDING: return "pausing";
    case SERVICE_PAUSED: return "paused";
    }
    // A value outside the listed states still gives words that fit the sentence "service ... is
    // ...".
    return "in an unknown state";
}

const char* startName(DWORD start) {
    switch (start) {
    case SERVICE_AUTO_START: return "automatic";
    case SERVICE_DEMAND_START: return "manual";
    case SERVICE_DISABLED: return "disabled";
    case SERVICE_BOOT_START: return "boot";
    case SERVICE_SYSTEM_START: return "system";
    }
    return "unknown";
}

// The service manager's failure actions as the row's words.
std::string recoveryText(const SERVICE_FAILURE_ACTIONSW& actions) {
    std::vector<RecoveryAction> list;
    // The array pointer can be null when no actions are set, so it is tested before the count.
    for (DWORD i = 0; actions.lpsaActions && i < actions.cActions; ++i) {
        const SC_ACTION& a = actions.lpsaActions[i];
        RecoveryAction r;
        // An action outside the three named types becomes None and stays in the list, because an
        // entry's position says which failure it answers: the first entry the first failure, and
        // so on.
        r.kind = a.Type == SC_ACTION_RESTART       ? RecoveryAction::Kind::Restart
                 : a.Type == SC_ACTION_REBOOT      ? RecoveryAction::Kind::Reboot
                 : a.Type == SC_ACTION_RUN_COMMAND ? RecoveryAction::Kind::RunCommand
                                                   : RecoveryAction::Kind::None;
        r.delayMs = a.Delay;
        list.push_back(r);
    }
    // The qualified name picks the overload that takes the plain list. Delays are in milliseconds,
    // the reset period in seconds.
    return check::recoveryText(list, actions.dwResetPeriod);
}

} // namespace

// The order is the one in which checkService writes its rows, on its early returns as well.
std::vector<std::string> serviceRowIds() {
    return {"service", "service.state", "service.start", "service.image", "service.commandline", "service.folder",
            "service.config", "service.eventsource", "service.recovery"};
}

// Every return path writes one row for each id of serviceRowIds, so a new row needs its id there
// and a skipped form in the early returns. installed is set once the service has been opened, even
// if later queries fail.
ServiceFindings checkService(const ConfigSource& config, std::vector<Row>& rows) {
    ServiceFindings out;
    const std::string name = kServiceName;
    const std::string install = "run valdorin-client-service.exe -service install as administrator (or "
                                "install the package again)";
    // Whoever may change the configuration file the service reads as SYSTEM chooses the server
    // that receives every document; the service refuses such a file at its start. Without a
    // registered service no one reads it as SYSTEM yet: a warning then.
    auto configRow = [&](bool registered) {
        if (Error err = win::checkConfigFile(widen(config.path)))
            rows.push_back({"service.config", registered ? Status::Error : Status::Warning,
                            err.message() + " (" + config.reason + ")",
                            "let only Administrators and SYSTEM change it (the command above); the service refuses "
                            "to start until then"});
        else
            rows.push_back({"service.config", Status::Ok,
                            "only administrators and the system can change " + config.path + " and its folder", ""});
    };
    // Fills in the rows that need an open service. The configuration file can be examined without
    // one, so its row still gets an answer of its own, at the milder level.
    auto skipRest = [&](const std::string& why) {
        for (const char* id :
             {"service.state", "service.start", "service.image", "service.commandline", "service.folder"})
            rows.push_back({id, Status::Skipped, why, ""});
        configRow(false);
    };
    // Being able to open the source's key is the whole test; no value in it is read.
    auto eventSourceRow = [&] {
        win::RegistryKey source;
        std::wstring sourceKey = widen(kEventLogApplicationKeyPath) + L"\\" + widen(name);
        LSTATUS rc = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, sourceKey.c_str(), 0, KEY_QUERY_VALUE, source.out());
        if (rc == ERROR_SUCCESS)
            rows.push_back({"service.eventsource", Status::Ok,
                            "event source " + name + " is registered in the Application log", ""});
        else
            rows.push_back({"service.eventsource", Status::Warning,
                            "event source " + name + " is not registered: " + systemErrorText(DWORD(rc)), install});
    };
    win::ServiceHandle scm;
    // The helper gives zero on success and a Windows error code otherwise, so the body handles the
    // failure. SC_MANAGER_CONNECT is enough for opening a service afterwards.
    if (DWORD code = win::openServiceManager(SC_MANAGER_CONNECT, scm)) {
        rows.push_back({"service", Status::Error, "cannot ask the service manager: " + systemErrorText(code),
                        "run the check again"});
        skipRest("not checked: the service manager cannot be asked");
        eventSourceRow();
        rows.push_back({"service.recovery", Status::Skipped, "not checked: the service manager cannot be asked", ""});
        return out;
    }
    win::ServiceHandle service;
    // The two rights cover what follows: SERVICE_QUERY_STATUS for the state, SERVICE_QUERY_CONFIG
    // for the registration and the recovery actions.
    if (DWORD code = win::openService(scm.get(), name, SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG, service)) {
        std::string why = "not checked: service " + name + " is not registered";
        // A service that does not exist is a warning with install advice. Other codes, such as
        // access denied, do not tell whether it can be used, so they are errors and change the
        // text of the skipped rows too.
        if (code == ERROR_SERVICE_DOES_NOT_EXIST) {
            rows.push_back({"service", Status::Warning, "service " + name + " is not registered", install});
        } else {
            rows.push_back({"service", Status::Error, "cannot query service " + name + ": " + systemErrorText(code),
                            "run the check as administrator"});
            why = "not checked: service " + name + " cannot be queried";
        }
        skipRest(why);
        eventSourceRow();
        rows.push_back({"service.recovery", Status::Skipped, why, ""});
        return out;
    }
    out.installed = true;
    rows.push_back({"service", Status::Ok, "service " + name + " is registered", ""});

    SERVICE_STATUS_PROCESS status{};
    // A failed state query does not end the check: running and processId keep their initial values
    // and the registration is still read.
    if (DWORD code = win::queryStatus(service.get(), status)) {
        rows.push_back({"service.state", Status::Error, "cannot query its state: " + systemErrorText(code),
                        "run the check as administrator"});
    } else {
        // A service that is starting, stopping or paused counts as not running, so its process id
        // is not passed on and its row is a warning.
        out.running = status.dwCurrentState == SERVICE_RUNNING;
        if (out.running) out.processId = status.dwProcessId;
        std::string found = std::string("service ") + name + " is " + stateName(status.dwCurrentState);
        // ERROR_SERVICE_SPECIFIC_ERROR is a marker saying that the service's own code is in the
        // other field, for which the system has no text. With the marker and 3 the result is "exit
        // code 3"; a plain 5 adds the system's words in brackets, and a plain 0 adds none.
        std::string exitText = status.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR
                                   ? "exit code " + decimal(status.dwServiceSpecificExitCode)
                                   : "exit code " + decimal(status.dwWin32ExitCode) +
                                         (status.dwWin32ExitCode ? " (" + systemErrorText(status.dwWin32ExitCode) + ")" : "");
        if (out.running) {
            rows.push_back({"service.state", Status::Ok, found, ""});
        } else {
            rows.push_back({"service.state", Status::Warning, found + "; its last " + exitText,
                            "start it (valdorin-client-service.exe -service start); Event Viewer, Application "
                            "log, source valdorin-client says why it stopped"});
        }
    }

    win::ServiceConfig registration;
    // The start, image, command line and folder rows all draw on this one query, so a failure
    // reports the first as an error and skips the other three.
    if (DWORD code = win::queryConfig(service.get(), registration)) {
        const std::string text = systemErrorText(code);
        rows.push_back({"service.start", Status::Error, "cannot read its registration: " + text,
                        "run the check as administrator"});
        for (const char* id : {"service.image", "service.commandline", "service.folder"})
            rows.push_back({id, Status::Skipped, "not checked: the registration cannot be read", ""});
    } else {
        const DWORD startType = registration.record().dwStartType;
        rows.push_back({"service.start", startType == SERVICE_AUTO_START ? Status::Ok : Status::Warning,
                        std::string("start type ") + startName(startType),
                        startType == SERVICE_AUTO_START ? "" : "sc config valdorin-client start= auto"});

        const std::string commandLine = narrow(registration.commandLine());
        // The registered command line can carry quotes and arguments, while the comparison and the
        // folder check below need the program's path alone.
        const std::wstring image = widen(system::serviceProgram(commandLine));
        std::string program;
        // The result of programPath tests true on failure, and self is then empty.
        const std::wstring self = system::programPath(program) ? std::wstring() : widen(program);
        // Keeps the folder with its last separator: C:\App\check.exe gives
        // C:\App\valdorin-client-service.exe. With an empty self, find_last_of gives npos, npos +
        // 1 wraps to 0 and expected is the bare file name, which a full path does not match, so
        // the row warns.
        const std::wstring expected = self.substr(0, self.find_last_of(L"\\/") + 1) + L"valdorin-client-service.exe";
        if (sameFileName(image, expected))
            rows.push_back({"service.image", Status::Ok, "runs " + narrow(image) + ", the program beside this check", ""});
        else
            rows.push_back({"service.image", Status::Warning,
                            "runs " + narrow(image) + ", not the program beside this check (" + narrow(expected) + ")",
                            "run the check from the service's folder, or reinstall the service from this folder"});

        // Without quotes, C:\My App\s.exe makes Windows try C:\My.exe first. The advice therefore
        // wraps the path in escaped quotes, which sc stores as part of the command line.
        if (system::unquotedProgramWithBlank(commandLine))
            rows.push_back({"service.commandline", Status::Warning,
                            "the registered command line " + commandLine +
                                " is not quoted and its program's path holds a blank: Windows tries each shorter "
                                "path first (such as " + system::firstUnquotedTry(commandLine) + ")",
                            "sc config " + name + " binPath= \"\\\"" + narrow(image) + "\\\"\" (or run "
                            "-service install again)"});
        else
            rows.push_back({"service.commandline", Status::Ok,
                            "the registered command line names its program unmistakably", ""});

        // Judges the registered program's folder, which need not be the folder of this check.
        if (Error err = win::checkProgramFolder(image))
            rows.push_back({"service.folder", Status::Error, err.message(), "reinstall into a protected folder"});
        else
            rows.push_back({"service.folder", Status::Ok,
                            "only administrators and the system can change the service's program and folder", ""});
    }

    // The service is known to be registered by now, so a configuration file that others can change
    // is an error here.
    configRow(true);
    eventSourceRow();

    // The record is at most 8 KiB.
    std::vector<BYTE> failure(8192);
    // The call requires a place for the needed size, though the value is not used afterwards.
    DWORD need = 0;
    // The structure's pointers lead back into this buffer, so the row's text must be built while
    // failure is still alive.
    if (!::QueryServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS, failure.data(), DWORD(failure.size()), &need))
        rows.push_back({"service.recovery", Status::Skipped,
                        "its recovery actions cannot be read: " + systemErrorText(::GetLastError()), ""});
    else
        rows.push_back({"service.recovery", Status::Ok,
                        recoveryText(*reinterpret_cast<const SERVICE_FAILURE_ACTIONSW*>(failure.data())), ""});
    return out;
}

std::string exampleValueEffect() {
    return "the service runs with it all the same";
}

std::string startAfterSettingText() {
    return "restart the service (valdorin-client-service.exe -service restart)";
}

std::string machineName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    // On input size counts the terminator, on output it does not, so the view covers just the
    // name.
    if (!::GetComputerNameW(name, &size)) return {};
    return narrow(std::wstring_view(name, size));
}

// Puts a real entry into the log, so each successful call stays visible in Event Viewer.
void writeTestEvent(std::vector<Row>& rows) {
    std::unique_ptr<LogSink> sink;
    Error err = makeEventLogSink(sink);
    // The sink is used only after it was made without an error; err then carries the failure of
    // whichever step went wrong.
    if (!err) err = sink->write(LogLevel::Info, "valdorin-client-check: test event; the service's events appear here");
    if (err)
        rows.push_back({"eventlog", Status::Error, "cannot write to the event log: " + err.message(),
                        "run the check as administrator, or register the source: valdorin-client-service.exe "
                        "-service install"});
    else
        rows.push_back({"eventlog", Status::Ok,
                        "one information event written; see Event Viewer, Windows Logs, Application, source " +
                            std::string(kServiceName),
                        ""});
}

} // namespace vc::check
