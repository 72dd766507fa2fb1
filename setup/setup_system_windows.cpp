#include "setup_system.hpp"

#include "cmdquote.hpp"
#include "textconv.hpp"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>

namespace vc::setup {

namespace {

Error lastError(const std::string& what) { return Error(what + ": " + systemErrorText(::GetLastError())); }

class Handle {
public:
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }
    HANDLE* out() { return &h_; }
    HANDLE get() const { return h_; }
    void close() {
        if (h_ && h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

} // namespace

Error serviceState(const std::string& name, int& state) {
    SC_HANDLE scm = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!scm) return lastError("Cannot ask the service manager");
    SC_HANDLE service = ::OpenServiceW(scm, widen(name).c_str(), SERVICE_QUERY_STATUS);
    Error err;
    if (!service) {
        DWORD code = ::GetLastError();
        if (code == ERROR_SERVICE_DOES_NOT_EXIST) state = 0;
        else err = Error("Cannot ask for the service " + name + ": " + systemErrorText(code));
    } else {
        SERVICE_STATUS status{};
        if (::QueryServiceStatus(service, &status)) state = int(status.dwCurrentState);
        else err = lastError("Cannot ask for the state of the service " + name);
        ::CloseServiceHandle(service);
    }
    ::CloseServiceHandle(scm);
    return err;
}

Error requestServiceStop(const std::string& name) {
    SC_HANDLE scm = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!scm) return lastError("Cannot ask the service manager");
    SC_HANDLE service = ::OpenServiceW(scm, widen(name).c_str(), SERVICE_STOP);
    Error err;
    if (!service) {
        DWORD code = ::GetLastError();
        if (code != ERROR_SERVICE_DOES_NOT_EXIST)
            err = Error("Cannot open the service " + name + " to stop it: " + systemErrorText(code));
    } else {
        SERVICE_STATUS status{};
        if (!::ControlService(service, SERVICE_CONTROL_STOP, &status)) {
            DWORD code = ::GetLastError();
            if (code != ERROR_SERVICE_NOT_ACTIVE)
                err = Error("Cannot stop the service " + name + ": " + systemErrorText(code));
        }
        ::CloseServiceHandle(service);
    }
    ::CloseServiceHandle(scm);
    return err;
}

Error requestServiceStart(const std::string& name) {
    SC_HANDLE scm = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!scm) return lastError("Cannot ask the service manager");
    SC_HANDLE service = ::OpenServiceW(scm, widen(name).c_str(), SERVICE_START);
    Error err;
    if (!service) {
        err = lastError("Cannot open the service " + name + " to start it");
    } else {
        if (!::StartServiceW(service, 0, nullptr) && ::GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
            err = lastError("Cannot start the service " + name);
        ::CloseServiceHandle(service);
    }
    ::CloseServiceHandle(scm);
    return err;
}

Error processesRunning(const std::string& path, std::vector<std::uint32_t>& ids) {
    ids.clear();
    std::wstring wanted = widen(path);
    size_t slash = wanted.find_last_of(L"\\/");
    std::wstring baseName = slash == std::wstring::npos ? wanted : wanted.substr(slash + 1);
    auto same = [](const std::wstring& a, const wchar_t* b, int bLength) {
        return ::CompareStringOrdinal(a.c_str(), int(a.size()), b, bLength, TRUE) == CSTR_EQUAL;
    };
    Handle snapshot;
    *snapshot.out() = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot.get() == INVALID_HANDLE_VALUE) return lastError("Cannot list the processes");
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        if (!same(baseName, entry.szExeFile, -1)) continue;
        // A process of that name: its full path decides. One that has ended meanwhile is gone.
        Handle process;
        *process.out() = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!process.get()) {
            if (::GetLastError() == ERROR_INVALID_PARAMETER) continue;
            return lastError("Cannot look at process " + std::to_string(entry.th32ProcessID));
        }
        std::wstring image(32768, L'\0');
        DWORD size = DWORD(image.size());
        if (!::QueryFullProcessImageNameW(process.get(), 0, image.data(), &size)) {
            DWORD exitCode = 0;
            if (::GetExitCodeProcess(process.get(), &exitCode) && exitCode != STILL_ACTIVE) continue;
            return lastError("Cannot read the program of process " + std::to_string(entry.th32ProcessID));
        }
        if (same(wanted, image.c_str(), int(size))) ids.push_back(entry.th32ProcessID);
    }
    DWORD code = ::GetLastError();
    if (code != ERROR_NO_MORE_FILES) return Error("Cannot list the processes: " + systemErrorText(code));
    return {};
}

Error runProgram(const std::vector<std::string>& argv, std::string& output, int& exitCode) {
    output.clear();
    if (argv.empty()) return Error("No program to run");
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle readEnd, writeEnd, nul;
    if (!::CreatePipe(readEnd.out(), writeEnd.out(), &inherit, 0)) return lastError("Cannot make a pipe");
    if (!::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0)) return lastError("Cannot make a pipe");
    *nul.out() = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                               nullptr);
    if (nul.get() == INVALID_HANDLE_VALUE) return lastError("Cannot open NUL");

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul.get();
    startup.hStdOutput = writeEnd.get();
    startup.hStdError = writeEnd.get();
    std::wstring program = widen(argv[0]);
    std::wstring commandLine = widen(windowsCommandLine(argv));
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &startup, &info))
        return lastError("Cannot run " + argv[0]);
    ::CloseHandle(info.hThread);
    writeEnd.close(); // the pipe ends when the program (and what it started) has closed it

    char buf[4096];
    DWORD got = 0;
    while (::ReadFile(readEnd.get(), buf, sizeof buf, &got, nullptr) && got > 0) {
        size_t keep = std::min<size_t>(got, kMaxProgramOutput - std::min(output.size(), kMaxProgramOutput));
        output.append(buf, keep);
    }
    ::WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 0;
    BOOL ok = ::GetExitCodeProcess(info.hProcess, &code);
    ::CloseHandle(info.hProcess);
    if (!ok) return lastError("Cannot read the exit code of " + argv[0]);
    exitCode = int(code);
    return {};
}

} // namespace vc::setup
