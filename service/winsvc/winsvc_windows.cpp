// The service wrapper on Windows: mode detection, the log sink for the mode, and running in a
// console or under the service control manager. The control actions are in control_windows.cpp.
#include "winsvc.hpp"
#include "winsvc_windows.hpp"

#include "event_log_windows.hpp"
#include "folder_guard_windows.hpp"
#include "run_mode.hpp"
#include "text_conv.hpp"
#include "version.hpp"
#include "handles_windows.hpp"
#include "process_list.hpp"

#include <windows.h>
#include <winternl.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace vc {

namespace {

Error ntError(const std::string& what, NTSTATUS status) {
    return Error(what + ": " + systemErrorText(::RtlNtStatusToDosError(status)));
}

// ---- terminal mode ----

HANDLE consoleStop = nullptr;

BOOL WINAPI consoleHandler(DWORD type) {
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
        ::SetEvent(consoleStop);
        return TRUE;
    }
    return FALSE;
}

} // namespace

Error addConsoleCtrlHandler(PHANDLER_ROUTINE handler) {
    // A process started by a parent that ignores Ctrl+C (or in a new process group) inherits
    // "ignore Ctrl+C", and an added handler would then see only Ctrl+Break. Restoring normal
    // processing cannot harm when it fails (no console: no Ctrl+C either), so the handler is
    // added whatever it returns.
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    if (!::SetConsoleCtrlHandler(handler, TRUE)) return win::lastError();
    return {};
}

namespace {

Error runInTerminal(ServiceProgram& program) {
    consoleStop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (consoleStop == nullptr) return win::lastError();
    if (Error err = addConsoleCtrlHandler(consoleHandler)) return err;
    if (Error err = program.start()) return err;
    ::WaitForSingleObject(consoleStop, INFINITE);
    return program.stop();
}

// ---- service mode ----

// What the service's main routine shares with the control handler and with runProgram.
struct ServiceRun {
    ServiceProgram* program = nullptr;
    SERVICE_STATUS_HANDLE statusHandle = nullptr;
    SERVICE_STATUS status{};
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<DWORD> controls; // the controls not yet handled, oldest first
    Error result;
};

ServiceRun* activeRun = nullptr; // set by runProgram before the dispatcher starts

void reportStatus(ServiceRun& run, DWORD state, DWORD accepted, DWORD specificExitCode = 0) {
    run.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    run.status.dwCurrentState = state;
    run.status.dwControlsAccepted = accepted;
    run.status.dwWin32ExitCode = specificExitCode ? ERROR_SERVICE_SPECIFIC_ERROR : NO_ERROR;
    run.status.dwServiceSpecificExitCode = specificExitCode;
    run.status.dwCheckPoint = 0;
    run.status.dwWaitHint = 0;
    ::SetServiceStatus(run.statusHandle, &run.status);
}

DWORD WINAPI controlHandler(DWORD control, DWORD, LPVOID, LPVOID context) {
    auto* run = static_cast<ServiceRun*>(context);
    switch (control) {
    case SERVICE_CONTROL_INTERROGATE:
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN: {
        std::lock_guard<std::mutex> guard(run->lock);
        run->controls.push_back(control);
        run->arrived.notify_one();
        return NO_ERROR;
    }
    default:
        return ERROR_CALL_NOT_IMPLEMENTED; // ignored
    }
}

DWORD nextControl(ServiceRun& run) {
    std::unique_lock<std::mutex> guard(run.lock);
    run.arrived.wait(guard, [&run] { return !run.controls.empty(); });
    DWORD control = run.controls.front();
    run.controls.pop_front();
    return control;
}

void WINAPI serviceMain(DWORD, LPWSTR*) {
    ServiceRun& run = *activeRun;
    std::wstring name = widen(kServiceName);
    run.statusHandle = ::RegisterServiceCtrlHandlerExW(name.c_str(), controlHandler, &run);
    if (run.statusHandle == nullptr) {
        run.result = Error("cannot register the service control handler: " + win::lastError().message());
        return;
    }
    reportStatus(run, SERVICE_START_PENDING, 0);
    if (Error err = run.program->start()) {
        run.result = err;
        reportStatus(run, SERVICE_STOPPED, 0, 1);
        return;
    }
    reportStatus(run, SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);
    while (nextControl(run) == SERVICE_CONTROL_INTERROGATE) ::SetServiceStatus(run.statusHandle, &run.status);
    reportStatus(run, SERVICE_STOP_PENDING, 0);
    if (Error err = run.program->stop()) {
        run.result = err;
        reportStatus(run, SERVICE_STOPPED, 0, 2);
        return;
    }
    reportStatus(run, SERVICE_STOPPED, 0);
}

Error runAsService(ServiceProgram& program) {
    ServiceRun run;
    run.program = &program;
    activeRun = &run;
    std::wstring name = widen(kServiceName);
    SERVICE_TABLE_ENTRYW table[] = {{name.data(), serviceMain}, {nullptr, nullptr}};
    if (!::StartServiceCtrlDispatcherW(table))
        return Error("cannot connect to the service control manager: " + win::lastError().message());
    activeRun = nullptr;
    return run.result;
}

} // namespace

Error detectMode(RunMode& mode) {
    mode = RunMode::Terminal;
    PROCESS_BASIC_INFORMATION self{};
    ULONG got = 0;
    NTSTATUS st = ::NtQueryInformationProcess(::GetCurrentProcess(), ProcessBasicInformation, &self,
                                              sizeof self, &got);
    if (st < 0) return ntError("cannot read the process information", st);
    std::vector<ProcessEntry> processes;
    if (Error err = system::listProcesses(processes)) return Error("cannot read the process list: " + err.message());
    std::optional<std::uint32_t> servicesSession = 0;
    // Wine runs every process, its service manager included, in one session other than 0.
    if (win::runningUnderWine()) servicesSession.reset();
    if (startedByServiceManager(self.InheritedFromUniqueProcessId, processes, servicesSession))
        mode = RunMode::Service;
    return {};
}

Error createLogSink(RunMode mode, std::unique_ptr<LogSink>& sink) {
    if (mode == RunMode::Service) return makeEventLogSink(sink);
    sink = makeConsoleLogSink();
    return {};
}

Error checkServiceConfig(const std::string& path) {
    if (Error err = win::checkConfigFile(widen(path)))
        return Error("Refusing to run: " + err.message() + "; then start the service again.");
    return {};
}

Error runProgram(RunMode mode, ServiceProgram& program) {
    return mode == RunMode::Service ? runAsService(program) : runInTerminal(program);
}

} // namespace vc
