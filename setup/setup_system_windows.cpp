#include "setup_system.hpp"

#include "cmdquote.hpp"
#include "inherit_list.hpp"
#include "textconv.hpp"

#include <windows.h>

#include <algorithm>
#include <vector>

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

    // The program inherits its standard handles and nothing else of this process.
    std::vector<void*> inherited = handlesToInherit({nul.get(), writeEnd.get(), writeEnd.get()});
    SIZE_T attrSize = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize); // fails, giving the size
    std::vector<unsigned char> attrStore(attrSize);
    auto attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrStore.data());
    if (attrSize == 0 || !::InitializeProcThreadAttributeList(attrs, 1, 0, &attrSize))
        return lastError("Cannot prepare to run " + argv[0]);
    struct AttrListEnd {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~AttrListEnd() { ::DeleteProcThreadAttributeList(list); }
    } attrEnd{attrs};
    if (!::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                     inherited.size() * sizeof(HANDLE), nullptr, nullptr))
        return lastError("Cannot prepare to run " + argv[0]);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nul.get();
    startup.StartupInfo.hStdOutput = writeEnd.get();
    startup.StartupInfo.hStdError = writeEnd.get();
    startup.lpAttributeList = attrs;
    std::wstring program = widen(argv[0]);
    std::wstring commandLine = widen(windowsCommandLine(argv));
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                          CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                          &startup.StartupInfo, &info))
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
