/*
 * Reads the variable through the wide API in two calls, one for the size and one for the text.
 */
#include "environment.hpp"

#include "textconv.hpp"

#include <windows.h>

#include <vector>

namespace vc::setup {

std::optional<std::string> environmentValue(const std::string& name) {
    std::wstring wname = widen(name);
    SetLastError(ERROR_SUCCESS);
    DWORD size = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (size == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string(); // set but empty
    }
    std::vector<wchar_t> buffer(size);
    DWORD n = GetEnvironmentVariableW(wname.c_str(), buffer.data(), size);
    // A count of size or more means the value grew between the two calls.
    if (n == 0 || n >= size) return std::nullopt;
    return narrow(std::wstring_view(buffer.data(), n));
}

} // namespace vc::setup
