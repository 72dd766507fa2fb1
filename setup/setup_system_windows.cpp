#include "setup_system.hpp"

#include "cmd_quote.hpp"
#include "folder_guard_windows.hpp"
#include "handles_windows.hpp"
#include "inherit_list.hpp"
#include "service_program.hpp"
#include "text_conv.hpp"

#include <windows.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cwchar>
#include <vector>

namespace vc::setup {

namespace {

Error lastError(const std::string& what) { return Error(what + ": " + systemErrorText(::GetLastError())); }

using win::Handle;
using win::ServiceHandle;

// The service's command line as registered, environment variables expanded.
Error serviceCommandLine(SC_HANDLE service, const std::string& name, std::wstring& commandLine) {
    DWORD needed = 0;
    ::QueryServiceConfigW(service, nullptr, 0, &needed);
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0 || needed > 64 * 1024)
        return lastError("Cannot read the registration of the service " + name);
    std::vector<unsigned char> buf(needed);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data());
    if (!::QueryServiceConfigW(service, config, needed, &needed))
        return lastError("Cannot read the registration of the service " + name);
    std::wstring raw = config->lpBinaryPathName ? config->lpBinaryPathName : L"";
    DWORD size = ::ExpandEnvironmentStringsW(raw.c_str(), nullptr, 0);
    if (size == 0 || size > 32768) return lastError("Cannot expand the command line of the service " + name);
    commandLine.assign(size, L'\0');
    if (::ExpandEnvironmentStringsW(raw.c_str(), commandLine.data(), size) == 0)
        return lastError("Cannot expand the command line of the service " + name);
    commandLine.resize(::wcslen(commandLine.c_str()));
    return {};
}


} // namespace

Error serviceState(const std::string& name, int& state, std::string& note) {
    note.clear();
    ServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!scm.get()) return lastError("Cannot ask the service manager");
    ServiceHandle service(::OpenServiceW(scm.get(), widen(name).c_str(), SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG));
    if (!service.get()) {
        DWORD code = ::GetLastError();
        if (code != ERROR_SERVICE_DOES_NOT_EXIST)
            return Error("Cannot ask for the service " + name + ": " + systemErrorText(code));
        state = 0;
        return {};
    }
    SERVICE_STATUS status{};
    if (!::QueryServiceStatus(service.get(), &status))
        return lastError("Cannot ask for the state of the service " + name);
    state = int(status.dwCurrentState);
    if (status.dwCurrentState != SERVICE_STOPPED) return {};

    // Stopped for the manager: its process may still be ending (or outlive the stop).
    std::wstring commandLine;
    if (Error err = serviceCommandLine(service.get(), name, commandLine)) return err;
    std::wstring program = widen(serviceProgram(narrow(commandLine)));
    // Only copies that hold an installation up count (the service's process has no id once
    // stopped): a copy an ordinary user runs is ended by the installers, not waited for.
    std::vector<ProgramCopy> copies;
    if (!program.empty())
        if (Error err = programCopies(narrow(program), copies)) return err;
    std::vector<std::uint32_t> ids;
    std::vector<ProgramCopy> ordinary;
    sortCopies(copies, 0, ids, ordinary);
    state = reportedServiceState(state, !ids.empty());
    if (!ids.empty()) {
        note = "The service " + name + " is stopped, but its program " + narrow(program) + " still runs (process";
        for (std::size_t i = 0; i < ids.size(); ++i) note += (i == 0 ? " " : ", ") + std::to_string(ids[i]);
        note += ").";
    }
    return {};
}

Error checkInstallFolder(const std::string& folder) { return win::checkInstallFolder(widen(folder), L"setup"); }

Error requestServiceStop(const std::string& name) {
    ServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!scm) return lastError("Cannot ask the service manager");
    ServiceHandle service(::OpenServiceW(scm.get(), widen(name).c_str(), SERVICE_STOP));
    if (!service) {
        DWORD code = ::GetLastError();
        if (code == ERROR_SERVICE_DOES_NOT_EXIST) return {};
        return Error("Cannot open the service " + name + " to stop it: " + systemErrorText(code));
    }
    SERVICE_STATUS status{};
    if (!::ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
        DWORD code = ::GetLastError();
        if (code != ERROR_SERVICE_NOT_ACTIVE)
            return Error("Cannot stop the service " + name + ": " + systemErrorText(code));
    }
    return {};
}

Error setServiceProgram(const std::string& name, const std::string& program) {
    std::wstring path = widen(program);
    if (path.find_first_of(L" \t") != std::wstring::npos) path = L"\"" + path + L"\"";
    ServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!scm) return lastError("Cannot ask the service manager");
    ServiceHandle service(::OpenServiceW(scm.get(), widen(name).c_str(), SERVICE_CHANGE_CONFIG));
    if (!service) return lastError("Cannot open the service " + name + " to change it");
    if (!::ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, path.c_str(),
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
        return lastError("Cannot change the program of the service " + name);
    return {};
}

Error requestServiceStart(const std::string& name) {
    ServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!scm) return lastError("Cannot ask the service manager");
    ServiceHandle service(::OpenServiceW(scm.get(), widen(name).c_str(), SERVICE_START));
    if (!service) return lastError("Cannot open the service " + name + " to start it");
    if (!::StartServiceW(service.get(), 0, nullptr) && ::GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
        return lastError("Cannot start the service " + name);
    return {};
}

namespace {

// The account a process runs as: whether it is the system account, and its name. One whose
// account cannot be read counts as the system's (it is not ended).
void processAccount(HANDLE process, ProgramCopy& copy) {
    copy.systemAccount = true;
    copy.account = "an account that cannot be read";
    Handle token;
    if (!::OpenProcessToken(process, TOKEN_QUERY, token.out())) return;
    DWORD bytes = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &bytes);
    if (bytes == 0 || bytes > 4096) return;
    std::vector<unsigned char> buf(bytes);
    if (!::GetTokenInformation(token.get(), TokenUser, buf.data(), bytes, &bytes)) return;
    PSID sid = reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid;
    copy.systemAccount = ::IsWellKnownSid(sid, WinLocalSystemSid) != FALSE;
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameLength = 256;
    DWORD domainLength = 256;
    SID_NAME_USE use;
    if (::LookupAccountSidW(nullptr, sid, name, &nameLength, domain, &domainLength, &use))
        copy.account = (domainLength > 0 ? narrow(domain) + "\\" : std::string()) + narrow(name);
    else {
        LPWSTR text = nullptr;
        if (::ConvertSidToStringSidW(sid, &text)) {
            copy.account = narrow(text);
            ::LocalFree(text);
        }
    }
}

} // namespace

Error serviceProcess(const std::string& name, std::uint32_t& id) {
    id = 0;
    ServiceHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!scm.get()) return lastError("Cannot ask the service manager");
    ServiceHandle service(::OpenServiceW(scm.get(), widen(name).c_str(), SERVICE_QUERY_STATUS));
    if (!service.get()) {
        DWORD code = ::GetLastError();
        if (code == ERROR_SERVICE_DOES_NOT_EXIST) return {};
        return Error("Cannot ask for the service " + name + ": " + systemErrorText(code));
    }
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!::QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                sizeof status, &needed))
        return lastError("Cannot ask for the process of the service " + name);
    id = status.dwProcessId;
    return {};
}

Error endProcess(std::uint32_t id) {
    Handle process;
    *process.out() = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
    if (!process.get()) {
        if (::GetLastError() == ERROR_INVALID_PARAMETER) return {}; // ended meanwhile
        return lastError("Cannot open process " + std::to_string(id) + " to end it");
    }
    if (!::TerminateProcess(process.get(), 1)) {
        DWORD code = ::GetLastError();
        DWORD exitCode = 0;
        if (!(::GetExitCodeProcess(process.get(), &exitCode) && exitCode != STILL_ACTIVE))
            return Error("Cannot end process " + std::to_string(id) + ": " + systemErrorText(code));
    }
    if (::WaitForSingleObject(process.get(), 5000) != WAIT_OBJECT_0)
        return Error("Process " + std::to_string(id) + " has not ended 5 s after it was told to");
    return {};
}

Error programCopies(const std::string& path, std::vector<ProgramCopy>& copies) {
    copies.clear();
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
        if (!same(wanted, image.c_str(), int(size))) continue;
        ProgramCopy copy;
        copy.id = entry.th32ProcessID;
        processAccount(process.get(), copy);
        copies.push_back(copy);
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
