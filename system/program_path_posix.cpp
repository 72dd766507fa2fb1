/*
 * Resolves the link /proc/self/exe and sets the caller's path only on success.
 */
#include "program_path.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace vc::system {

Error programPath(std::string& path) {
    std::string buf(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return Error(std::strerror(errno));
    // readlink cuts a longer target without an error, so a full buffer counts as cut: at most 4095
    // bytes pass.
    if (std::size_t(n) >= buf.size()) return Error("the program's path is too long");
    buf.resize(std::size_t(n));
    path = std::move(buf);
    return {};
}

} // namespace vc::system
