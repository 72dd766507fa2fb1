#include "opener.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace vc::thin {
namespace {

const char* const kHandler = "xdg-open";

bool isExecutableFile(const std::string& path, struct stat& st) {
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The first executable xdg-open in an absolute PATH directory; empty and relative entries
// would mean the current directory and are skipped.
bool findOnPath(std::string& found, struct stat& st) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string list(path);
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string dir = list.substr(start, end - start);
        start = end + 1;
        if (dir.empty() || dir.front() != '/') continue;
        std::string candidate = dir + (dir.back() == '/' ? "" : "/") + kHandler;
        if (isExecutableFile(candidate, st)) {
            found = candidate;
            return true;
        }
    }
    return false;
}

std::string currentDirectory() {
    std::string buf(4096, '\0');
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE || buf.size() > (1u << 20)) return {};
        buf.resize(buf.size() * 2);
    }
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

} // namespace

Error openAddress(const std::string& address) {
    std::string found;
    struct stat foundStat {};
    if (!findOnPath(found, foundStat))
        return Error(std::string("cannot start ") + kHandler +
                     ": not found in the directories of PATH; install xdg-utils or put xdg-open on PATH");

    std::string cwd = currentDirectory();
    if (cwd.empty())
        return Error(std::string("cannot start ") + kHandler +
                     ": the current directory cannot be determined: " + std::strerror(errno));
    std::string local = cwd + (cwd.back() == '/' ? "" : "/") + kHandler;
    struct stat localStat {};
    if (::stat(local.c_str(), &localStat) == 0 && S_ISREG(localStat.st_mode) &&
        (localStat.st_dev != foundStat.st_dev || localStat.st_ino != foundStat.st_ino))
        return Error(std::string("cannot start ") + kHandler + ": the current directory holds " + local +
                     ", which is not the " + kHandler + " found on PATH (" + found +
                     "); nothing was started. Remove that file or keep the launcher in a directory of its own");

    // The launcher ends at once and never waits: children are reaped by the system. The
    // handler itself gets the default SIGCHLD disposition back so it can wait for its own.
    std::signal(SIGCHLD, SIG_IGN);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t deflt;
    sigemptyset(&deflt);
    sigaddset(&deflt, SIGCHLD);
    posix_spawnattr_setsigdefault(&attr, &deflt);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    std::string arg0 = kHandler;
    std::string arg1 = address;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, found.c_str(), nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return Error("cannot start " + found + ": " + std::strerror(rc));
    return {};
}

} // namespace vc::thin
