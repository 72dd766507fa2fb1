// The control actions on the service valdorin-client: install, uninstall, start, stop, restart.
#include "control.hpp"
#include "cmd_quote.hpp"
#include "folder_guard_windows.hpp"
#include "registration.hpp"
#include "stop_wait.hpp"
#include "text_conv.hpp"
#include "version.hpp"
#include "handles_windows.hpp"
#include "program_path.hpp"
#include "service_manager_windows.hpp"

#include <optional>

namespace vc {

namespace {

using win::lastError;
using win::RegistryKey;
using win::ServiceHandle;
using win::statusError;

std::wstring wideName() { return widen(kServiceName); }

// The system's text for a failed service call; a service marked for deletion is named as
// such, with what ends that state.
Error serviceError(DWORD code) {
    if (code == ERROR_SERVICE_MARKED_FOR_DELETE)
        return Error("service " + std::string(kServiceName) +
                     " is marked for deletion and goes once every program has let go of it: close the Services "
                     "console (and any other program that shows the service), or restart Windows; then try again");
    return Error(systemErrorText(code));
}

// True when the service exists but is marked for deletion: a change that changes nothing
// is refused for it with ERROR_SERVICE_MARKED_FOR_DELETE.
bool markedForDeletion(SC_HANDLE scm) {
    ServiceHandle service;
    if (DWORD code = win::openService(scm, kServiceName, SERVICE_CHANGE_CONFIG, service))
        return code == ERROR_SERVICE_MARKED_FOR_DELETE;
    if (::ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
        return false;
    return ::GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE;
}

std::wstring eventSourceKeyPath() {
    return widen(kEventLogApplicationKeyPath) + L"\\" + wideName();
}

Error openManager(DWORD access, ServiceHandle& scm) {
    if (DWORD code = win::openServiceManager(access, scm)) return Error(systemErrorText(code));
    return {};
}

// Writes the service's environment (installed=true) into its registry key.
Error writeServiceEnvironment() {
    std::wstring path = widen(kServicesKeyPath) + wideName();
    RegistryKey key;
    LSTATUS rc = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, nullptr, key.out(),
                                   nullptr);
    if (rc != ERROR_SUCCESS)
        return Error("failed creating env var registry key, err = " + statusError(rc).message());
    std::wstring multi = widen(kServiceEnvironment);
    multi.push_back(L'\0'); // end of the entry
    multi.push_back(L'\0'); // end of the list
    rc = ::RegSetValueExW(key.get(), L"Environment", 0, REG_MULTI_SZ,
                          reinterpret_cast<const BYTE*>(multi.data()), DWORD(multi.size() * sizeof(wchar_t)));
    if (rc != ERROR_SUCCESS)
        return Error("failed setting env var registry key, err = " + statusError(rc).message());
    rc = key.close();
    if (rc != ERROR_SUCCESS)
        return Error("failed closing env var registry key, err = " + statusError(rc).message());
    return {};
}

LSTATUS setDword(HKEY key, const wchar_t* name, DWORD value) {
    return ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// Registers the event source. An existing key from an earlier installation is kept as it is
// and counts as success. A key this call created but could not fill is removed again.
Error setupEventLogSource() {
    std::wstring path = eventSourceKeyPath();
    RegistryKey key;
    DWORD disposition = 0;
    LSTATUS rc = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_SET_VALUE, nullptr, key.out(), &disposition);
    if (rc != ERROR_SUCCESS) return statusError(rc);
    if (disposition == REG_OPENED_EXISTING_KEY) return {}; // "... registry key already exists"
    std::wstring file = widen(kEventMessageFile);
    rc = setDword(key.get(), L"CustomSource", 1);
    if (rc == ERROR_SUCCESS)
        rc = ::RegSetValueExW(key.get(), L"EventMessageFile", 0, REG_EXPAND_SZ,
                              reinterpret_cast<const BYTE*>(file.c_str()),
                              DWORD((file.size() + 1) * sizeof(wchar_t)));
    if (rc == ERROR_SUCCESS) rc = setDword(key.get(), L"TypesSupported", kEventTypesSupported);
    if (rc != ERROR_SUCCESS) {
        key.close();
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
        return statusError(rc);
    }
    return {};
}

Error install() {
    std::string program;
    if (Error err = system::programPath(program)) return err;
    std::wstring exe = widen(program);
    if (Error err = win::checkProgramFolder(exe)) return err;
    // The registered command line names no -config: the service reads config.ini beside it.
    if (Error err = win::checkConfigFile(exe.substr(0, exe.find_last_of(L"\\/") + 1) + L"config.ini")) return err;
    ServiceHandle scm;
    if (Error err = openManager(SC_MANAGER_ALL_ACCESS, scm)) return err;
    if (Error err = writeServiceEnvironment()) return err;

    std::wstring name = wideName();
    if (markedForDeletion(scm.get())) return serviceError(ERROR_SERVICE_MARKED_FOR_DELETE);
    if (ServiceHandle existing; !win::openService(scm.get(), kServiceName, SERVICE_QUERY_STATUS, existing))
        return Error("service " + std::string(kServiceName) + " already exists");

    std::wstring commandLine = widen(quoteWindowsArgument(program));
    ServiceHandle service(::CreateServiceW(scm.get(), name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                           SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_IGNORE,
                                           commandLine.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!service) return serviceError(::GetLastError());

    std::wstring description = widen(serviceDescription());
    SERVICE_DESCRIPTIONW info{description.data()};
    if (!::ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &info)) {
        Error err = lastError();
        ::DeleteService(service.get());
        return err;
    }

    if (Error err = setupEventLogSource()) {
        ::DeleteService(service.get());
        return Error("SetupEventLogSource() failed: " + err.message());
    }
    return {};
}

Error uninstall() {
    ServiceHandle scm;
    if (Error err = openManager(SC_MANAGER_ALL_ACCESS, scm)) return err;
    ServiceHandle service;
    if (DWORD code = win::openService(scm.get(), kServiceName, SERVICE_ALL_ACCESS, service)) {
        if (code == ERROR_SERVICE_DOES_NOT_EXIST)
            return Error("service " + std::string(kServiceName) + " is not installed");
        return serviceError(code); // it exists, but cannot be opened (rights, deletion pending)
    }
    if (!::DeleteService(service.get())) return serviceError(::GetLastError());
    // A key that is missing already (removed by hand, or never written) counts as removed.
    LSTATUS rc = ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, eventSourceKeyPath().c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return Error("RemoveEventLogSource() failed: " + statusError(rc).message());
    return {};
}

// The service manager and the service, opened with the rights that start and stop need only.
Error openForControl(ServiceHandle& scm, ServiceHandle& service) {
    if (Error err = openManager(SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE, scm)) return err;
    if (DWORD code = win::openService(scm.get(), kServiceName,
                                      SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_START | SERVICE_STOP,
                                      service))
        return serviceError(code);
    return {};
}

// The system's WaitToKillServiceTimeout as text, when it can be read.
std::optional<std::string> stopTimeoutText() {
    std::wstring key = widen(kSystemControlKeyPath);
    std::wstring value = widen(kStopTimeoutValueName);
    DWORD bytes = 0;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
            ERROR_SUCCESS ||
        bytes > 4096)
        return std::nullopt;
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = DWORD(text.size() * sizeof(wchar_t));
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr, text.data(), &bytes) !=
        ERROR_SUCCESS)
        return std::nullopt;
    text.resize(bytes / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return narrow(text);
}

Error startService(SC_HANDLE service) {
    if (!::StartServiceW(service, 0, nullptr)) return serviceError(::GetLastError());
    return {};
}

Error queryStatus(SC_HANDLE service, SERVICE_STATUS_PROCESS& status) {
    if (DWORD code = win::queryStatus(service, status)) return Error(systemErrorText(code));
    return {};
}

// How a stop ended once its wait was over: the service stopped, and its process (when it was
// known) ended.
struct StopOutcome {
    bool stopped = false;
    bool processEnded = false;
};

// Stops the service and waits (see waitUntilStoppedAndEnded); outcome, when given, gets how
// the stop ended.
Error stopService(SC_HANDLE service, StopOutcome* outcome = nullptr) {
    // The process id is known only while the service runs; without the right to wait for
    // the process (SYNCHRONIZE), only the stopped state is waited for.
    // The process is opened before the stop request, while its id still names it.
    win::Handle process;
    if (SERVICE_STATUS_PROCESS before{};
        !queryStatus(service, before) && before.dwCurrentState != SERVICE_STOPPED && before.dwProcessId != 0)
        *process.out() = ::OpenProcess(SYNCHRONIZE, FALSE, before.dwProcessId);

    SERVICE_STATUS status{};
    if (DWORD code = win::requestStop(service, status)) return serviceError(code);
    std::optional<std::string> text = stopTimeoutText();
    std::optional<std::string_view> view;
    if (text) view = *text;
    Error err = waitUntilStoppedAndEnded(
        status.dwCurrentState == SERVICE_STOPPED,
        [service](bool& stopped) {
            SERVICE_STATUS_PROCESS now{};
            if (Error err = queryStatus(service, now)) return err;
            stopped = now.dwCurrentState == SERVICE_STOPPED;
            return Error();
        },
        [&process](std::chrono::milliseconds left) {
            if (process) ::WaitForSingleObject(process.get(), DWORD(left.count()));
        },
        stopWaitLimit(view));
    if (!err && outcome) {
        SERVICE_STATUS_PROCESS now{};
        outcome->stopped = !queryStatus(service, now) && now.dwCurrentState == SERVICE_STOPPED;
        outcome->processEnded = !process || ::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
    }
    return err;
}

} // namespace

Error controlService(const std::string& action) {
    if (action == "install") return install();
    if (action == "uninstall") return uninstall();
    ServiceHandle scm, service;
    if (action == "start" || action == "stop" || action == "restart") {
        if (Error err = openForControl(scm, service)) return err;
    }
    if (action == "start") return startService(service.get());
    if (action == "stop") return stopService(service.get());
    if (action == "restart") {
        StopOutcome outcome;
        if (Error err = stopService(service.get(), &outcome)) return err;
        if (Error err = restartAfterStop(outcome.stopped, outcome.processEnded)) return err;
        return startService(service.get());
    }
    return Error("Unknown action " + action);
}

} // namespace vc
