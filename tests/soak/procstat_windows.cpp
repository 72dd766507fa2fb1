// A helper of the soak run under Wine (tools/soak/soak.py --wine), run under the same Wine server
// as the service: finds the one running process with the given image name and prints what the
// system counts for it, as one line
//   pid=N handles=N threads=N private_kb=N working_set_kb=N handles_from=W private_from=W
// handles: GetProcessHandleCount, or where that answers 0 (Wine 8 does, for every process) the
// process's entries in the system's handle table; private_kb: the private bytes (PrivateUsage of
// GetProcessMemoryInfo), or where that answers 0 (Wine 8 again) the committed private pages of
// the process's address space, summed with VirtualQueryEx; working_set_kb: its working set.
// Exit code 1 with a message when there is no such process, more than one, or the system does
// not answer.
#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

namespace {

std::string digits(std::uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

int fail(const std::string& what) {
    std::cerr << "vc-test-procstat: " << what << " (error " << digits(::GetLastError()) << ")\n";
    return 1;
}

// One entry of the system's handle table (SystemHandleInformation).
struct HandleEntry {
    ULONG ownerPid;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    PVOID object;
    ACCESS_MASK access;
};
struct HandleTable {
    ULONG count;
    HandleEntry entries[1];
};
constexpr int kSystemHandleInformation = 16;
constexpr NTSTATUS kInfoLengthMismatch = NTSTATUS(0xC0000004L);

// The process's entries in the system's handle table; false when the table cannot be read.
bool handlesInTable(DWORD pid, std::uint64_t& count) {
    std::vector<unsigned char> buf(1 << 20);
    for (;;) {
        ULONG needed = 0;
        NTSTATUS status = ::NtQuerySystemInformation(SYSTEM_INFORMATION_CLASS(kSystemHandleInformation), buf.data(),
                                                     ULONG(buf.size()), &needed);
        if (status == kInfoLengthMismatch && buf.size() < (64u << 20)) {
            buf.resize(std::max<size_t>(buf.size() * 2, needed));
            continue;
        }
        if (status < 0) return false;
        auto* table = reinterpret_cast<const HandleTable*>(buf.data());
        count = 0;
        for (ULONG i = 0; i < table->count; ++i)
            if (table->entries[i].ownerPid == pid) ++count;
        return true;
    }
}

// The committed private pages of the process's address space.
std::uint64_t committedPrivate(HANDLE process) {
    std::uint64_t total = 0;
    MEMORY_BASIC_INFORMATION info{};
    for (auto at = static_cast<unsigned char*>(nullptr);
         ::VirtualQueryEx(process, at, &info, sizeof info) == sizeof info;
         at = static_cast<unsigned char*>(info.BaseAddress) + info.RegionSize) {
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
        if (info.RegionSize == 0) break;
    }
    return total;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::cerr << "usage: vc-test-procstat IMAGE-NAME.exe\n";
        return 2;
    }
    HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return fail("cannot list the processes");
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD pid = 0, threads = 0;
    int found = 0;
    for (BOOL ok = ::Process32FirstW(snap, &entry); ok; ok = ::Process32NextW(snap, &entry)) {
        if (::_wcsicmp(entry.szExeFile, argv[1]) == 0) {
            ++found;
            pid = entry.th32ProcessID;
            threads = entry.cntThreads;
        }
    }
    ::CloseHandle(snap);
    if (found != 1) {
        ::SetLastError(0);
        return fail(found == 0 ? "no such process runs" : "more than one such process runs");
    }
    HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process) return fail("cannot open the process");
    DWORD handles = 0;
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    bool ok = ::GetProcessHandleCount(process, &handles) &&
              ::GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory);
    if (!ok) {
        DWORD error = ::GetLastError();
        ::CloseHandle(process);
        ::SetLastError(error);
        return fail("cannot read the process's counters");
    }
    std::uint64_t handleCount = handles;
    const char* handlesFrom = "api";
    if (handleCount == 0) {
        handlesFrom = "table";
        if (!handlesInTable(pid, handleCount)) {
            ::CloseHandle(process);
            return fail("cannot read the system's handle table");
        }
    }
    std::uint64_t privateBytes = memory.PrivateUsage;
    const char* privateFrom = "api";
    if (privateBytes == 0) {
        privateFrom = "pages";
        privateBytes = committedPrivate(process);
    }
    ::CloseHandle(process);
    std::cout << "pid=" << digits(pid) << " handles=" << digits(handleCount) << " threads=" << digits(threads)
              << " private_kb=" << digits(privateBytes / 1024)
              << " working_set_kb=" << digits(memory.WorkingSetSize / 1024) << " handles_from=" << handlesFrom
              << " private_from=" << privateFrom << "\n";
    return 0;
}
