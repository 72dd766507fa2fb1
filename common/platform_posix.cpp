/*
 * Carries out the program's system services with POSIX calls: start-up steps, whole-file reads,
 * local time, the standard outputs and the environment. Steps whose failure matters return an
 * Error, which is empty on success, while the two output writers give up quietly when a write
 * fails. The start-up steps change settings of the whole process, such as the current directory.
 */
#include "platform.hpp"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <system_error>
#include <unistd.h>

namespace vc::platform {

Error loadLibrariesFromSystemOnly() { return {}; }

void useOneHeapForAllThreads() {
    // A tuning: should it not take, the threads get heaps of their own as before.
    ::mallopt(M_ARENA_MAX, 1);
}

std::vector<std::string> arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

Error enterProgramDirectory(const std::string& argv0) {
    auto slash = argv0.rfind('/');
    // A bare name such as "prog" names no folder, so the current directory stays.
    if (slash == std::string::npos) return {};
    // "/prog" has its slash at 0, where substr would give an empty path; "bin/prog" gives "bin".
    std::string dir = slash == 0 ? std::string("/") : argv0.substr(0, slash);
    std::error_code ec;
    auto abs = std::filesystem::absolute(dir, ec);
    if (ec) return Error(ec.message());
    if (::chdir(abs.c_str()) != 0)
        return Error("chdir " + abs.string() + ": " + std::strerror(errno));
    return {};
}

namespace {

// The system's text for an errno value, starting lower-case ("no such file or directory").
std::string errnoText(int code) {
    std::string text = std::generic_category().message(code);
    // The cast matters: tolower is undefined for negative char values.
    if (!text.empty()) text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

} // namespace

Error readFile(const std::string& path, std::string& bytes, std::size_t maxBytes) {
    bytes.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error("open " + path + ": " + errnoText(errno));
    std::string data;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, because close may overwrite errno.
            int code = errno;
            ::close(fd);
            return Error("read " + path + ": " + errnoText(code));
        }
        if (n == 0) break;
        // Tested before appending, so a file of exactly maxBytes still passes.
        if (data.size() + size_t(n) > maxBytes) {
            ::close(fd);
            return fileTooLarge(path, maxBytes);
        }
        data.append(buf, size_t(n));
    }
    ::close(fd);
    // Handed over only after the whole read, so bytes stays empty on any error.
    bytes = std::move(data);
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
        // write may take only part of the text; the loop then goes on from the first unwritten
        // byte.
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

std::optional<std::string> environmentValue(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

} // namespace vc::platform
