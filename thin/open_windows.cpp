#include "opener.hpp"

#include "cmd_quote.hpp"
#include "platform.hpp"
#include "text_conv.hpp"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace vc::thin {
namespace {

const wchar_t* const kHandler = L"rundll32";

// A ';'-separated list; entries may be enclosed in double quotes; empty entries are dropped.
std::vector<std::wstring> splitList(const std::wstring& list) {
    std::vector<std::wstring> out;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(L';', start);
        if (end == std::wstring::npos) end = list.size();
        std::wstring item = list.substr(start, end - start);
        start = end + 1;
        if (item.size() >= 2 && item.front() == L'"' && item.back() == L'"') item = item.substr(1, item.size() - 2);
        if (!item.empty()) out.push_back(item);
    }
    return out;
}

// "X:\..." or "\\server\share\...": a directory that does not depend on the current one.
bool isAbsoluteDirectory(const std::wstring& dir) {
    auto slash = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    if (dir.size() >= 3 && dir[1] == L':' && slash(dir[2])) return true;
    return dir.size() >= 2 && slash(dir[0]) && slash(dir[1]);
}

std::vector<std::wstring> executableExtensions() {
    std::optional<std::string> value = platform::environmentValue("PATHEXT");
    std::wstring pathext = value && !value->empty() ? widen(*value) : L".COM;.EXE;.BAT;.CMD";
    std::vector<std::wstring> exts;
    for (std::wstring ext : splitList(pathext)) {
        if (ext.front() != L'.') ext.insert(ext.begin(), L'.');
        exts.push_back(ext);
    }
    return exts;
}

bool isFile(const std::wstring& path) {
    DWORD attrs = ::GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// SearchPathW limited to one directory, so that neither the current directory nor the
// program's own directory is searched.
bool searchDirectory(const std::wstring& dir, const std::wstring& ext, std::wstring& found) {
    std::wstring buf(MAX_PATH, L'\0');
    for (int tries = 0; tries < 4; ++tries) {
        DWORD got = ::SearchPathW(dir.c_str(), kHandler, ext.c_str(), DWORD(buf.size()), buf.data(), nullptr);
        if (got == 0) return false;
        if (got < buf.size()) {
            buf.resize(got);
            if (!isFile(buf)) return false;
            found = std::move(buf);
            return true;
        }
        buf.assign(got + 1, L'\0');
    }
    return false;
}

// Looks in every absolute PATH directory, in order, for rundll32 with each PATHEXT extension.
bool findOnPath(std::wstring& found) {
    std::optional<std::string> value = platform::environmentValue("PATH");
    if (!value || value->empty()) return false;
    std::wstring path = widen(*value);
    std::vector<std::wstring> exts = executableExtensions();
    for (const std::wstring& dir : splitList(path)) {
        if (!isAbsoluteDirectory(dir)) continue;
        for (const std::wstring& ext : exts)
            if (searchDirectory(dir, ext, found)) return true;
    }
    return false;
}

bool fileIdentity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = ::GetFileInformationByHandle(h, &info) != 0;
    ::CloseHandle(h);
    return ok;
}

// True when both names lead to one file; when either cannot be examined they count as
// different, so that nothing doubtful is started.
bool sameFile(const std::wstring& a, const std::wstring& b) {
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    if (!fileIdentity(a, ia) || !fileIdentity(b, ib)) return false;
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
           ia.nFileIndexLow == ib.nFileIndexLow;
}

bool currentDirectory(std::wstring& dir) {
    DWORD need = ::GetCurrentDirectoryW(0, nullptr);
    if (need == 0) return false;
    std::wstring buf(need, L'\0');
    DWORD got = ::GetCurrentDirectoryW(need, buf.data());
    if (got == 0 || got >= need) return false;
    buf.resize(got);
    dir = std::move(buf);
    return true;
}

} // namespace

Error openAddress(const std::string& address) {
    std::wstring found;
    if (!findOnPath(found))
        return Error("cannot start rundll32: not found in the directories of PATH with the extensions of PATHEXT; "
                     "check that PATH holds the Windows system directory (normally C:\\Windows\\System32)");

    std::wstring cwd;
    if (!currentDirectory(cwd))
        return Error("cannot start rundll32: the current directory cannot be determined: " +
                     systemErrorText(::GetLastError()));
    if (cwd.back() != L'\\' && cwd.back() != L'/') cwd.push_back(L'\\');
    for (const std::wstring& ext : executableExtensions()) {
        std::wstring local = cwd + kHandler + ext;
        if (isFile(local) && !sameFile(local, found))
            return Error("cannot start rundll32: the current directory holds " + narrow(local) +
                         ", which is not the rundll32 found on PATH (" + narrow(found) +
                         "); nothing was started. Remove that file or keep the launcher in a folder of its own");
    }

    std::wstring commandLine = widen(windowsCommandLine({"rundll32", "url.dll,FileProtocolHandler", address}));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // The application name is the full path found above, so CreateProcessW does no search
    // of its own (which would look in the current directory first).
    if (!::CreateProcessW(found.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                          &pi))
        return Error("cannot start " + narrow(found) + ": " + systemErrorText(::GetLastError()));
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return {};
}

} // namespace vc::thin
