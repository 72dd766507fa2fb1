// A test helper: holds a handle to a service, as an open Services console or a monitoring
// agent does, until its standard input ends.
//   vc-test-hold-service NAME
// Prints "held" once the handle is open; exit code 1 when the service cannot be opened.
#include <windows.h>

#include <charconv>
#include <cstdio>
#include <string>

namespace {

int fail(const char* call) {
    char digits[16];
    std::string text = std::string(call) + " failed: error ";
    text.append(digits, std::to_chars(digits, digits + sizeof digits, ::GetLastError()).ptr);
    std::fputs((text + "\n").c_str(), stderr);
    return 1;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: vc-test-hold-service NAME\n", stderr);
        return 2;
    }
    SC_HANDLE scm = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!scm) return fail("OpenSCManagerW");
    SC_HANDLE service = ::OpenServiceW(scm, argv[1], SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG);
    if (!service) return fail("OpenServiceW");
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    char buf[256];
    DWORD got = 0;
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    while (::ReadFile(in, buf, sizeof buf, &got, nullptr) && got > 0) {
    }
    ::CloseServiceHandle(service);
    ::CloseServiceHandle(scm);
    return 0;
}
