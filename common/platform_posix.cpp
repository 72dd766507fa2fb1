#include "platform.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace vc::platform {

std::vector<std::string> arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

Error enterProgramDirectory(const std::string& argv0) {
    auto slash = argv0.rfind('/');
    if (slash == std::string::npos) return {};
    std::string dir = slash == 0 ? std::string("/") : argv0.substr(0, slash);
    std::error_code ec;
    auto abs = std::filesystem::absolute(dir, ec);
    if (ec) return Error(ec.message());
    if (::chdir(abs.c_str()) != 0)
        return Error("chdir " + abs.string() + ": " + std::strerror(errno));
    return {};
}

std::tm localNow() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    return tm;
}

namespace {
void writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= size_t(n);
    }
}
} // namespace

void writeStderr(const std::string& text) { writeAll(2, text); }
void writeStdout(const std::string& text) { writeAll(1, text); }

} // namespace vc::platform
