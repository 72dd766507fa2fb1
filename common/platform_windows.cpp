/*
 * Carries out the program's system services with the Windows API, converting between the program's
 * UTF-8 and the system's UTF-16 with widen and narrow at each boundary. Start-up steps and file
 * reads return an Error, empty on success. Both output functions go through writeAll to writeText,
 * which picks console or byte output for the handle. That function takes its system calls from a
 * ConsoleWriteApi table, so it can also run on other functions than the real ones.
 */
#include "platform.hpp"

#include "console_windows.hpp"
#include "text_conv.hpp"
#include "utf16.hpp"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <vector>

namespace vc::platform {

Error loadLibrariesFromSystemOnly() {
    // Looked up rather than imported: Windows 7 has it only with update KB2533623, and the
    // program should then say so rather than fail to start without a word.
    using SetDirs = BOOL(WINAPI*)(DWORD);
    // kernel32.dll is already loaded in a Win32 process, so this finds it without loading a
    // library before the limit is set.
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    auto setDirs = kernel ? reinterpret_cast<SetDirs>(
                                reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDefaultDllDirectories")))
                          : nullptr;
    if (setDirs == nullptr)
        return Error("This Windows cannot limit where libraries are loaded from (SetDefaultDllDirectories is "
                     "missing): install its updates (KB2533623 on Windows 7)");
    constexpr DWORD kSystem32Only = 0x00000800; // LOAD_LIBRARY_SEARCH_SYSTEM32
    if (!setDirs(kSystem32Only))
        return Error("Cannot limit where libraries are loaded from: " + systemErrorText(::GetLastError()));
    return {};
}

void useOneHeapForAllThreads() {}

// The parameters go unused: argv holds the text in the ANSI code page, which can lose characters,
// so the wide command line is split again here.
std::vector<std::string> arguments(int, char**) {
    std::vector<std::string> out;
    int n = 0;
    LPWSTR* wargv = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    // A failed split gives the caller an empty list, the same as an empty command line.
    if (!wargv) return out;
    // An empty command line yields the module path from CommandLineToArgvW; keep it
    // empty so the caller knows there was no argument 0.
    const wchar_t* raw = ::GetCommandLineW();
    if (raw == nullptr || *raw == L'\0') n = 0;
    for (int i = 0; i < n; ++i) out.push_back(narrow(wargv[i]));
    ::LocalFree(wargv);
    return out;
}

Error enterProgramDirectory(const std::string& argv0) {
    std::wstring w = widen(argv0);
    auto cut = w.find_last_of(L"\\/");
    std::wstring dir;
    if (cut == std::wstring::npos) {
        // "C:prog.exe" names a directory too: the current directory of drive C.
        if (w.size() >= 2 && w[1] == L':') dir = w.substr(0, 2);
        else return {};
    } else {
        // A root keeps its separator: "\prog.exe" (cut 0) gives "\", and "C:\prog.exe" (cut 2)
        // gives "C:\", since "C:" alone would mean that drive's current directory. Elsewhere the
        // separator is dropped: "C:\app\prog.exe" (cut 6) gives "C:\app".
        dir = (cut == 0 || (cut == 2 && w[1] == L':')) ? w.substr(0, cut + 1) : w.substr(0, cut);
    }
    // Without a buffer the call returns the size needed, terminating null included.
    DWORD need = ::GetFullPathNameW(dir.c_str(), 0, nullptr, nullptr);
    if (need == 0) return Error(systemErrorText(::GetLastError()));
    std::wstring full(need, L'\0');
    DWORD got = ::GetFullPathNameW(dir.c_str(), need, full.data(), nullptr);
    // On success the second call returns the length without the null, so got is below need; a
    // larger value means the path no longer fits the buffer.
    if (got == 0 || got >= need) return Error(systemErrorText(::GetLastError()));
    full.resize(got);
    if (!::SetCurrentDirectoryW(full.c_str()))
        return Error("chdir " + narrow(full) + ": " + systemErrorText(::GetLastError()));
    return {};
}

Error readFile(const std::string& path, std::string& bytes, std::size_t maxBytes) {
    bytes.clear();
    // Sharing for writing lets the file be read while another process holds it open to write.
    HANDLE h = ::CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Error("open " + path + ": " + systemErrorText(::GetLastError()));
    std::string data;
    char buf[16384];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(h, buf, DWORD(sizeof buf), &n, nullptr)) {
            // Taken before CloseHandle, which may change the last error.
            DWORD code = ::GetLastError();
            ::CloseHandle(h);
            return Error("read " + path + ": " + systemErrorText(code));
        }
        if (n == 0) break;
        // Tested before appending, so data never grows past maxBytes and a file of exactly that
        // size passes.
        if (data.size() + n > maxBytes) {
            ::CloseHandle(h);
            return fileTooLarge(path, maxBytes);
        }
        data.append(buf, n);
    }
    ::CloseHandle(h);
    // The caller's string is filled only after a complete read; on an error it stays empty.
    bytes = std::move(data);
    return {};
}

std::tm localNow() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_s(&tm, &now);
    return tm;
}

const ConsoleWriteApi& systemConsoleWriteApi() {
    // Built once on first use and kept until the program ends, so the returned reference stays
    // valid.
    static const ConsoleWriteApi api{
        [](HANDLE h, DWORD* mode) { return ::GetConsoleMode(h, mode); },
        [](HANDLE h, const wchar_t* text, DWORD units, DWORD* written) {
            return ::WriteConsoleW(h, text, units, written, nullptr);
        },
        [](HANDLE h, const char* bytes, DWORD size, DWORD* written) {
            return ::WriteFile(h, bytes, size, written, nullptr);
        },
    };
    return api;
}

void writeText(HANDLE handle, std::string_view text, const ConsoleWriteApi& api) {
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, which makes it the test: a console gets
    // UTF-16, while a file or pipe gets the UTF-8 bytes as they are.
    if (api.getConsoleMode(handle, &mode)) {
        const std::wstring wide = widen(text);
        const std::u16string_view units(reinterpret_cast<const char16_t*>(wide.data()), wide.size());
        std::size_t at = 0;
        while (at < units.size()) {
            std::size_t end = std::min(units.size(), at + kConsoleChunkUnits);
            // Only a cut inside the text goes through safeCut; the end of the text needs none. The
            // max keeps each chunk at least one unit long, so the loop moves on wherever the cut
            // falls.
            if (end < units.size()) end = std::max(utf16::safeCut(units, end), at + 1);
            DWORD n = 0;
            // A call that succeeds but writes nothing ends the output too; otherwise the loop
            // would repeat it forever.
            if (!api.writeConsole(handle, wide.data() + at, DWORD(end - at), &n) || n == 0) return;
            // Advances by what was written, not by the chunk size, so a partial write resumes at
            // the right unit.
            at += n;
        }
        return;
    }
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        DWORD n = 0;
        if (!api.writeFile(handle, p, DWORD(left), &n) || n == 0) return;
        p += n;
        left -= n;
    }
}

namespace {
void writeAll(DWORD which, const std::string& text) {
    HANDLE h = ::GetStdHandle(which);
    // The handle is null when the process has no such standard stream; the text is then dropped.
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    writeText(h, text);
}
} // namespace

void writeStderr(const std::string& text) { writeAll(STD_ERROR_HANDLE, text); }
void writeStdout(const std::string& text) { writeAll(STD_OUTPUT_HANDLE, text); }

std::optional<std::string> environmentValue(const std::string& name) {
    std::wstring wname = widen(name);
    ::SetLastError(ERROR_SUCCESS);
    DWORD size = ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (size == 0) {
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string(); // set but empty
    }
    std::vector<wchar_t> buffer(size);
    DWORD n = ::GetEnvironmentVariableW(wname.c_str(), buffer.data(), size);
    // On success n excludes the terminating null and is below size; n at or above it means the
    // value grew between the two calls.
    if (n == 0 || n >= size) return std::nullopt;
    return narrow(std::wstring_view(buffer.data(), n));
}

} // namespace vc::platform
