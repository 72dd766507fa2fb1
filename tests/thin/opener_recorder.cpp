// Stands in for the system's URL handler in the launcher's tests: writes the path of its own
// executable, a line break and its command line exactly as received (UTF-8) to the file named
// by the environment variable VC_OPENER_RECORD, then ends. The file appears complete or not at
// all (written beside it, then renamed).
#include "text_conv.hpp"

#include <windows.h>

#include <string>

int main() {
    std::wstring record(32768, L'\0');
    DWORD n = ::GetEnvironmentVariableW(L"VC_OPENER_RECORD", record.data(), DWORD(record.size()));
    if (n == 0 || n >= record.size()) return 3;
    record.resize(n);

    std::wstring self(32768, L'\0');
    DWORD m = ::GetModuleFileNameW(nullptr, self.data(), DWORD(self.size()));
    self.resize(m);

    std::string text = vc::narrow(self) + "\n" + vc::narrow(::GetCommandLineW());
    std::wstring part = record + L".part";
    HANDLE h = ::CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 4;
    DWORD written = 0;
    BOOL ok = ::WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr);
    ::CloseHandle(h);
    if (!ok || written != text.size()) return 5;
    if (!::MoveFileExW(part.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING)) return 6;
    return 0;
}
