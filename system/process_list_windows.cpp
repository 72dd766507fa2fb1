// The process list from NtQuerySystemInformation: one call gives every process with its
// session, which the run-mode detection needs (Toolhelp32 snapshots carry no session).
#include "process_list.hpp"

#include "text_conv.hpp"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <memory>

namespace vc::system {

// Appends to out without clearing it. The data comes as one block of variable-length records, so
// the function first finds a buffer size the system accepts, then walks the records.
Error listProcesses(std::vector<ProcessEntry>& out) {
    constexpr NTSTATUS infoLengthMismatch = NTSTATUS(0xC0000004L);
    constexpr ULONG maxBytes = 64u << 20;
    ULONG size = 256u << 10;
    std::unique_ptr<std::uint64_t[]> buf; // 8-byte aligned, as the records need
    for (;;) {
        buf = std::make_unique<std::uint64_t[]>(size / sizeof(std::uint64_t));
        ULONG needed = 0;
        NTSTATUS st = ::NtQuerySystemInformation(SystemProcessInformation, buf.get(), size, &needed);
        // The new size is the larger of double the old one and needed rounded up to 64 KiB: with
        // needed 600000 the second is 655360, which beats 524288. Once size has reached maxBytes,
        // the mismatch falls through to the error return, so the loop ends.
        if (st == infoLengthMismatch && size < maxBytes) {
            size = std::max(size * 2, ULONG((needed + 0xFFFF) & ~0xFFFFu));
            continue;
        }
        if (st < 0) return Error(systemErrorText(::RtlNtStatusToDosError(st)));
        break;
    }
    const auto* base = reinterpret_cast<const unsigned char*>(buf.get());
    for (ULONG offset = 0;;) {
        const auto* p = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(base + offset);
        ProcessEntry e;
        e.id = reinterpret_cast<std::uintptr_t>(p->UniqueProcessId);
        e.session = p->SessionId;
        // Length counts bytes, hence the division. A process without a name keeps an empty
        // imageName.
        if (p->ImageName.Buffer)
            e.imageName = narrow(std::wstring_view(p->ImageName.Buffer, p->ImageName.Length / sizeof(wchar_t)));
        out.push_back(std::move(e));
        // NextEntryOffset counts from the current record, not from the start of the buffer, and
        // zero marks the last record.
        if (p->NextEntryOffset == 0 || offset + p->NextEntryOffset >= size) break;
        offset += p->NextEntryOffset;
    }
    return {};
}

} // namespace vc::system
