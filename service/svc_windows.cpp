/*
 * Tells a start by the service manager from a start in a terminal, and runs the program until
 * Ctrl+C or Ctrl+Break. The console handler and runProgram meet in the event consoleStop: the
 * handler sets it, and runProgram waits on it between Start and Stop.
 */
#include "svc.hpp"

#include "textconv.hpp"

#include <windows.h>
#include <tlhelp32.h>

namespace vc {

namespace {

HANDLE consoleStop = nullptr;

// Windows calls this on a thread of its own, so it only signals. TRUE keeps the default handler
// from ending the process before Stop has run; other events are left to it.
BOOL WINAPI consoleHandler(DWORD type) {
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
        ::SetEvent(consoleStop);
        return TRUE;
    }
    return FALSE;
}

} // namespace

Error detectMode(RunMode& mode) {
    mode = RunMode::Terminal;
    DWORD self = ::GetCurrentProcessId();
    HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return Error(systemErrorText(::GetLastError()));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    bool found = false;
    // The first pass finds the own entry for its parent's ID, the second finds the parent's entry
    // for its file name.
    for (BOOL ok = ::Process32FirstW(snap, &entry); ok; ok = ::Process32NextW(snap, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
            found = true;
            break;
        }
    }
    if (!found) {
        ::CloseHandle(snap);
        return Error("cannot find the own process in the process list");
    }
    entry.dwSize = sizeof entry;
    for (BOOL ok = ::Process32FirstW(snap, &entry); ok; ok = ::Process32NextW(snap, &entry)) {
        if (entry.th32ProcessID != parent) continue;
        // Service mode needs both a parent in session 0 and the name services.exe; a parent no
        // longer listed leaves Terminal.
        DWORD session = 1;
        if (::ProcessIdToSessionId(parent, &session) && session == 0 &&
            ::lstrcmpiW(entry.szExeFile, L"services.exe") == 0)
            mode = RunMode::Service;
        break;
    }
    ::CloseHandle(snap);
    return {};
}

Error createLogSink(RunMode, std::unique_ptr<LogSink>& sink) {
    sink = makeConsoleLogSink();
    return {};
}

Error runProgram(RunMode, Program& program) {
    // Created before the handler is registered, which uses it. Being manual-reset, it stays set,
    // so a Ctrl+C during Start still ends the wait.
    consoleStop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (consoleStop == nullptr) return Error(systemErrorText(::GetLastError()));
    if (!::SetConsoleCtrlHandler(consoleHandler, TRUE)) return Error(systemErrorText(::GetLastError()));
    if (Error err = program.Start()) return err;
    ::WaitForSingleObject(consoleStop, INFINITE);
    return program.Stop();
}

Error controlService(const std::string&) {
    return Error("service control is not available yet");
}

} // namespace vc
