#include "recorder_client.hpp"
#include "text_conv.hpp"

#include <cstdlib>
#include <windows.h>

namespace vctest {

// Both the process environment and the C runtime's copy, whichever the library reads.
void setEnvironment(const std::string& name, const std::string& value) {
    std::wstring n = vc::widen(name), v = vc::widen(value);
    SetEnvironmentVariableW(n.c_str(), v.c_str());
    _wputenv_s(n.c_str(), v.c_str());
}

void unsetEnvironment(const std::string& name) {
    std::wstring n = vc::widen(name);
    SetEnvironmentVariableW(n.c_str(), nullptr);
    _wputenv_s(n.c_str(), L"");
}

} // namespace vctest
