#include "program_path.hpp"

#include "handles_windows.hpp"
#include "text_conv.hpp"

#include <windows.h>

namespace vc::system {

Error programPath(std::string& path) {
    // GetModuleFileNameW cuts a longer path to the buffer and returns its size: grow and ask again.
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
        if (n == 0) return win::lastError();
        if (n < buf.size()) {
            buf.resize(n);
            path = narrow(buf);
            return {};
        }
        if (buf.size() >= 32768) return Error("the program's path is too long");
        buf.resize(buf.size() * 2);
    }
}

} // namespace vc::system
