/*
 * Answers the helper's questions about services and processes through the Windows API, turning
 * error codes into sentences. The service calls share one pattern: open the manager, open the
 * service with just the rights the call needs, then act. serviceState goes further for a stopped
 * service: it expands the registered command line, takes the program from it and asks
 * programCopies which processes still run that file. programCopies must come before endProcess,
 * because the handle it stores in each copy is the one endProcess uses. runProgram is separate and
 * captures a child's output through a pipe.
 */
#include "setup_system.hpp"

#include "cmd_quote.hpp"
#include "handles_windows.hpp"
#include "inherit_list.hpp"
#include "install_folder_windows.hpp"
#include "process_list.hpp"
#include "service_manager_windows.hpp"
#include "service_program.hpp"
#include "text_conv.hpp"

#include <windows.h>
#include <sddl.h>
#include <winternl.h>

#include <algorithm>
#include <cwchar>
#include <vector>

namespace vc::setup {

namespace {

// Call this straight after the failing call, since a later API call may overwrite the thread's
// last error.
Error lastError(const std::string& what) { return Error(what + ": " + systemErrorText(::GetLastError())); }

using win::Handle;
using win::ServiceHandle;

Error codeError(const std::string& what, DWORD code) { return Error(what + ": " + systemErrorText(code)); }

// The service manager, opened to connect; the failure as the helper says it.
Error openManager(ServiceHandle& scm) {
    if (DWORD code = win::openServiceManager(SC_MANAGER_CONNECT, scm)) return codeError("Cannot ask the service manager", code);
    return {};
}

// The service's command line as registered, environment variables expanded.
Error serviceCommandLine(SC_HANDLE service, const std::string& name, std::wstring& commandLine) {
    win::ServiceConfig config;
    if (DWORD code = win::queryConfig(service, config))
        return codeError("Cannot read the registration of the service " + name, code);
    std::wstring raw = config.commandLine();
    // The first call only measures. The size counts characters with the terminating null, and
    // 32768 is the most this API supports.
    DWORD size = ::ExpandEnvironmentStringsW(raw.c_str(), nullptr, 0);
    if (size == 0 || size > 32768) return lastError("Cannot expand the command line of the service " + name);
    commandLine.assign(size, L'\0');
    if (::ExpandEnvironmentStringsW(raw.c_str(), commandLine.data(), size) == 0)
        return lastError("Cannot expand the command line of the service " + name);
    // Cuts the terminating null and whatever follows it, so that the string's length matches its
    // text.
    commandLine.resize(::wcslen(commandLine.c_str()));
    return {};
}

} // namespace

Error serviceState(const std::string& name, int& state, std::string& note) {
    note.clear();
    ServiceHandle scm;
    if (Error err = openManager(scm)) return err;
    ServiceHandle service;
    if (DWORD code = win::openService(scm.get(), name, SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG, service)) {
        // A service that does not exist is an answer (state 0), not a failure; other codes, such
        // as access denied, are reported.
        if (code != ERROR_SERVICE_DOES_NOT_EXIST) return codeError("Cannot ask for the service " + name, code);
        state = 0;
        return {};
    }
    SERVICE_STATUS_PROCESS status{};
    if (DWORD code = win::queryStatus(service.get(), status))
        return codeError("Cannot ask for the state of the service " + name, code);
    state = int(status.dwCurrentState);
    // For a state other than stopped the manager's word is final, and the process list is not
    // read.
    if (status.dwCurrentState != SERVICE_STOPPED) return {};

    // Stopped for the manager: its process may still be ending (or outlive the stop).
    std::wstring commandLine;
    if (Error err = serviceCommandLine(service.get(), name, commandLine)) return err;
    std::wstring program = widen(system::serviceProgram(narrow(commandLine)));
    // Only copies that hold an installation up count (the service's process has no id once
    // stopped): a copy an ordinary user runs is ended by the installers, not waited for.
    std::vector<ProgramCopy> copies;
    // With no program in the command line there is nothing to look for. copies then stays empty
    // and the state remains stopped.
    if (!program.empty())
        if (Error err = programCopies(narrow(program), copies)) return err;
    std::vector<std::uint32_t> ids;
    std::vector<ProgramCopy> ordinary;
    sortCopies(copies, 0, ids, ordinary);
    // For a stopped service, state 1 with one id in ids becomes 3, and with ids empty it stays 1.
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
    ServiceHandle scm;
    if (Error err = openManager(scm)) return err;
    ServiceHandle service;
    if (DWORD code = win::openService(scm.get(), name, SERVICE_STOP, service)) {
        if (code == ERROR_SERVICE_DOES_NOT_EXIST) return {};
        return codeError("Cannot open the service " + name + " to stop it", code);
    }
    SERVICE_STATUS status{};
    // A service that ended between the open and this request answers ERROR_SERVICE_NOT_ACTIVE,
    // which is the result wanted. The status filled in is not used, as the caller is not told how
    // far the stop has got.
    if (DWORD code = win::requestStop(service.get(), status); code && code != ERROR_SERVICE_NOT_ACTIVE)
        return codeError("Cannot stop the service " + name, code);
    return {};
}

Error setServiceProgram(const std::string& name, const std::string& program) {
    std::wstring path = widen(program);
    // Unquoted, C:\Program Files\a.exe could be read as the program C:\Program with arguments. The
    // quotes become part of the registered command line.
    if (path.find_first_of(L" \t") != std::wstring::npos) path = L"\"" + path + L"\"";
    ServiceHandle scm;
    if (Error err = openManager(scm)) return err;
    ServiceHandle service;
    if (DWORD code = win::openService(scm.get(), name, SERVICE_CHANGE_CONFIG, service))
        return codeError("Cannot open the service " + name + " to change it", code);
    // SERVICE_NO_CHANGE and the null pointers tell Windows to leave those settings as they are, so
    // only the command line is replaced.
    if (!::ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, path.c_str(),
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
        return lastError("Cannot change the program of the service " + name);
    return {};
}

Error requestServiceStart(const std::string& name) {
    ServiceHandle scm;
    if (Error err = openManager(scm)) return err;
    ServiceHandle service;
    if (DWORD code = win::openService(scm.get(), name, SERVICE_START, service))
        return codeError("Cannot open the service " + name + " to start it", code);
    // StartServiceW returns once the start is under way, so success here does not mean that the
    // service has reached the running state.
    if (!::StartServiceW(service.get(), 0, nullptr) && ::GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
        return lastError("Cannot start the service " + name);
    return {};
}

namespace {

// The account a process runs as: whether it is the system account, and its name. One whose
// account cannot be read counts as the system's (it is not ended).
void processAccount(HANDLE process, ProgramCopy& copy) {
    // These defaults are set before anything can fail, so each early return below leaves the copy
    // marked as the system's.
    copy.systemAccount = true;
    copy.account = "an account that cannot be read";
    Handle token;
    if (!::OpenProcessToken(process, TOKEN_QUERY, token.out())) return;
    DWORD bytes = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &bytes);
    // The call above fails on purpose and only gives the size needed. Zero means that even the
    // size could not be learnt.
    if (bytes == 0 || bytes > 4096) return;
    std::vector<unsigned char> buf(bytes);
    if (!::GetTokenInformation(token.get(), TokenUser, buf.data(), bytes, &bytes)) return;
    PSID sid = reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid;
    // Only LocalSystem itself sets the flag; an administrator's process, or one of another service
    // account, leaves it false.
    copy.systemAccount = ::IsWellKnownSid(sid, WinLocalSystemSid) != FALSE;
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameLength = 256;
    DWORD domainLength = 256;
    SID_NAME_USE use;
    if (::LookupAccountSidW(nullptr, sid, name, &nameLength, domain, &domainLength, &use))
        copy.account = (domainLength > 0 ? narrow(domain) + "\\" : std::string()) + narrow(name);
    else {
        // An account without a resolvable name, such as a deleted one, is shown by its SID text.
        // If that fails too, the default wording stays although systemAccount has been decided.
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
    ServiceHandle scm;
    if (Error err = openManager(scm)) return err;
    ServiceHandle service;
    if (DWORD code = win::openService(scm.get(), name, SERVICE_QUERY_STATUS, service)) {
        if (code == ERROR_SERVICE_DOES_NOT_EXIST) return {};
        return codeError("Cannot ask for the service " + name, code);
    }
    SERVICE_STATUS_PROCESS status{};
    if (DWORD code = win::queryStatus(service.get(), status))
        return codeError("Cannot ask for the process of the service " + name, code);
    // The manager gives process id 0 for a stopped service, the same answer as for a missing one.
    id = status.dwProcessId;
    return {};
}

Error endProcess(const ProgramCopy& copy) {
    const std::string id = std::to_string(copy.id);
    HANDLE process = copy.process.get();
    // programCopies leaves the handle empty when it could not open the process with the right to
    // end it.
    if (!process) return Error("Cannot end process " + id + ": it could not be opened to be ended");
    if (!::TerminateProcess(process, 1)) {
        // Terminating a process that has already ended fails. The code is saved first because
        // GetExitCodeProcess may overwrite it, and an exit code other than STILL_ACTIVE then means
        // the goal is reached.
        DWORD code = ::GetLastError();
        DWORD exitCode = 0;
        if (!(::GetExitCodeProcess(process, &exitCode) && exitCode != STILL_ACTIVE))
            return Error("Cannot end process " + id + ": " + systemErrorText(code));
    }
    // TerminateProcess only starts the end, so the files of the process may remain in use until
    // its handle is signalled.
    if (::WaitForSingleObject(process, 5000) != WAIT_OBJECT_0)
        return Error("Process " + id + " has not ended 5 s after it was told to");
    return {};
}

namespace {

// A process's image as the system lists it, without opening the process: its NT path
// ("\Device\HarddiskVolume3\Program Files\..."). Empty when it cannot be read.
std::wstring listedImagePath(DWORD id) {
    // The layout the query expects: the id goes in, and the name is written into the buffer that
    // imageName points to.
    struct ProcessIdInformation {
        HANDLE processId;
        UNICODE_STRING imageName;
    };
    constexpr ULONG kSystemProcessIdInformation = 88;
    using Query = LONG(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    auto query = ntdll ? reinterpret_cast<Query>(
                             reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQuerySystemInformation")))
                       : nullptr;
    // The function is looked up at run time. If it is not found the path counts as unknown, and
    // programCopies then keeps the process in its result.
    if (!query) return {};
    std::vector<wchar_t> buffer(32768);
    // UNICODE_STRING counts bytes in 16 bits: 32768 characters of 2 bytes less one character is
    // 65534, the largest even value that fits.
    ProcessIdInformation info{reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(id)),
                              {0, USHORT(buffer.size() * sizeof(wchar_t) - sizeof(wchar_t)), buffer.data()}};
    // The query returns an NTSTATUS, in which negative values are errors.
    if (query(kSystemProcessIdInformation, &info, sizeof info, nullptr) < 0) return {};
    // Length is in bytes and the text need not end in a null, so the string is built from half
    // that count.
    return std::wstring(info.imageName.Buffer, info.imageName.Length / sizeof(wchar_t));
}

// A DOS path ("C:\...") in the NT form the process list uses; empty when its drive has none.
std::wstring ntPathOf(const std::wstring& path) {
    if (path.size() < 3 || path[1] != L':') return {};
    wchar_t device[1024];
    const std::wstring drive = path.substr(0, 2);
    if (::QueryDosDeviceW(drive.c_str(), device, 1024) == 0) return {};
    // If C: maps to \Device\HarddiskVolume3, then C:\App\a.exe becomes
    // \Device\HarddiskVolume3\App\a.exe. QueryDosDeviceW may return several strings, and the
    // first, which is the current mapping, is taken.
    return std::wstring(device) + path.substr(2);
}

} // namespace

Error programCopies(const std::string& path, std::vector<ProgramCopy>& copies) {
    copies.clear();
    std::wstring wanted = widen(path);
    size_t slash = wanted.find_last_of(L"\\/");
    // The process list is filtered by file name first, so that only processes with a matching name
    // are opened.
    std::wstring baseName = slash == std::wstring::npos ? wanted : wanted.substr(slash + 1);
    auto same = [](const std::wstring& a, const wchar_t* b, int bLength) {
        // Compares ordinally without regard to case, which does not depend on the user's language.
        // Lengths are passed explicitly, so the second text needs no terminating null.
        return ::CompareStringOrdinal(a.c_str(), int(a.size()), b, bLength, TRUE) == CSTR_EQUAL;
    };
    std::vector<system::ProcessEntry> processes;
    if (Error err = system::listProcesses(processes)) return Error("Cannot list the processes: " + err.message());
    for (const system::ProcessEntry& entry : processes) {
        std::wstring imageName = widen(entry.imageName);
        if (!same(baseName, imageName.c_str(), int(imageName.size()))) continue;
        // A process of that name: its full path decides. One that has ended meanwhile is gone.
        // It is opened once, to be examined and, if it is to be ended, ended through this handle.
        const DWORD id = DWORD(entry.id);
        Handle process;
        *process.out() = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
        // Noted before the fallback below, whose handle can only be queried. Such a handle serves
        // to identify the process but is not kept for ending it.
        const bool canEnd = process.get() != nullptr;
        if (!process.get() && ::GetLastError() == ERROR_ACCESS_DENIED)
            *process.out() = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
        if (!process.get()) {
            DWORD code = ::GetLastError();
            // OpenProcess gives this code when no process has the id any more, so the process
            // ended after the list was taken.
            if (code == ERROR_INVALID_PARAMETER) continue;
            if (code != ERROR_ACCESS_DENIED) return codeError("Cannot look at process " + std::to_string(id), code);
            // Closed to this account: the system's list still names its program.
            const std::wstring listed = listedImagePath(id);
            const std::wstring wantedNt = ntPathOf(wanted);
            // The process is dropped only when both NT paths are known and differ. If either is
            // unknown it stays in the result, so doubt counts as a copy that is running.
            if (!listed.empty() && !wantedNt.empty() && !same(wantedNt, listed.c_str(), int(listed.size()))) continue;
            ProgramCopy copy;
            copy.id = id;
            copy.systemAccount = true;
            copy.account = "an account whose process cannot be opened";
            copies.push_back(copy);
            continue;
        }
        std::wstring image(32768, L'\0');
        DWORD size = DWORD(image.size());
        if (!::QueryFullProcessImageNameW(process.get(), 0, image.data(), &size)) {
            DWORD exitCode = 0;
            // The image path of a process that is just ending may be unreadable; if it has ended,
            // it holds nothing up and is skipped.
            if (::GetExitCodeProcess(process.get(), &exitCode) && exitCode != STILL_ACTIVE) continue;
            return lastError("Cannot read the program of process " + std::to_string(id));
        }
        // size now holds the length of the path without its null. The same file name in another
        // folder is dropped here.
        if (!same(wanted, image.c_str(), int(size))) continue;
        ProgramCopy copy;
        copy.id = id;
        processAccount(process.get(), copy);
        // Copies of the ProgramCopy share the handle, and the deleter closes it with the last of
        // them. While it is open Windows does not reuse the process id, so endProcess cannot hit a
        // different process.
        if (canEnd) copy.process = std::shared_ptr<void>(process.release(), [](void* h) { ::CloseHandle(h); });
        copies.push_back(copy);
    }
    return {};
}

Error runProgram(const std::vector<std::string>& argv, std::string& output, int& exitCode) {
    output.clear();
    if (argv.empty()) return Error("No program to run");
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle readEnd, writeEnd, nul;
    if (!::CreatePipe(readEnd.out(), writeEnd.out(), &inherit, 0)) return lastError("Cannot make a pipe");
    // The pipe was made with both ends inheritable; the read end is for this process alone.
    if (!::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0)) return lastError("Cannot make a pipe");
    *nul.out() = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                               nullptr);
    // CreateFileW signals failure with INVALID_HANDLE_VALUE, not null, so a null check would miss
    // it.
    if (nul.get() == INVALID_HANDLE_VALUE) return lastError("Cannot open NUL");

    // The program inherits its standard handles and nothing else of this process.
    std::vector<void*> inherited = handlesToInherit({nul.get(), writeEnd.get(), writeEnd.get()});
    SIZE_T attrSize = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize); // fails, giving the size
    // The attribute list lives in these bytes and refers to the array in inherited; both must stay
    // in place until CreateProcessW has returned.
    std::vector<unsigned char> attrStore(attrSize);
    auto attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrStore.data());
    if (attrSize == 0 || !::InitializeProcThreadAttributeList(attrs, 1, 0, &attrSize))
        return lastError("Cannot prepare to run " + argv[0]);
    // Ends the list on each return from here on. It is declared after attrStore and so destroyed
    // before it, while the list's memory still exists.
    struct AttrListEnd {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~AttrListEnd() { ::DeleteProcThreadAttributeList(list); }
    } attrEnd{attrs};
    if (!::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                     inherited.size() * sizeof(HANDLE), nullptr, nullptr))
        return lastError("Cannot prepare to run " + argv[0]);

    STARTUPINFOEXW startup{};
    // cb has the size of the extended structure; together with EXTENDED_STARTUPINFO_PRESENT it
    // makes Windows read lpAttributeList.
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nul.get();
    startup.StartupInfo.hStdOutput = writeEnd.get();
    startup.StartupInfo.hStdError = writeEnd.get();
    startup.lpAttributeList = attrs;
    std::wstring program = widen(argv[0]);
    // CreateProcessW may write into the command line, so it gets a string of its own that can be
    // changed.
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
    // The pipe is drained before the wait, because a child blocked on a full pipe would never end.
    // ReadFile fails once the last write end is closed, and that is the normal way out.
    while (::ReadFile(readEnd.get(), buf, sizeof buf, &got, nullptr) && got > 0) {
        // With 65000 bytes kept and 4096 read, 536 are appended; once 65536 are kept, nothing more
        // is.
        size_t keep = std::min<size_t>(got, kMaxProgramOutput - std::min(output.size(), kMaxProgramOutput));
        output.append(buf, keep);
    }
    ::WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 0;
    BOOL ok = ::GetExitCodeProcess(info.hProcess, &code);
    ::CloseHandle(info.hProcess);
    if (!ok) return lastError("Cannot read the exit code of " + argv[0]);
    // Windows exit codes are unsigned 32-bit values, so one such as 0xC0000005 shows as a negative
    // number here.
    exitCode = int(code);
    return {};
}

} // namespace vc::setup
