/*
 * Without a service manager, the service calls answer at once. State, process id and copies come
 * back as zero or empty, stopping succeeds because there is nothing to stop, and changing or
 * starting a service fails. Only runProgram does real work: it spawns the child with both outputs
 * on one pipe, drains the pipe, then reaps the child for its exit code.
 */
#include "setup_system.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vc::setup {

Error serviceState(const std::string&, int& state, std::string& note) {
    state = 0;
    note.clear();
    return {};
}

Error checkInstallFolder(const std::string& folder) {
    return Error("Cannot check " + folder + ": the installation folder is checked on Windows only");
}

Error setServiceProgram(const std::string& name, const std::string&) {
    return Error("There is no service manager to change " + name);
}

Error requestServiceStop(const std::string&) { return {}; }

Error requestServiceStart(const std::string& name) {
    return Error("There is no service manager to start " + name);
}

Error programCopies(const std::string&, std::vector<ProgramCopy>& copies) {
    copies.clear();
    return {};
}

Error serviceProcess(const std::string&, std::uint32_t& id) {
    id = 0;
    return {};
}

Error endProcess(const ProgramCopy& copy) {
    return Error("There is no process " + std::to_string(copy.id) + " to end");
}

Error runProgram(const std::vector<std::string>& argv, std::string& output, int& exitCode) {
    output.clear();
    if (argv.empty()) return Error("No program to run");
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return Error(std::string("Cannot make a pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the child, in this order. The pipe ends are close-on-exec, but the
    // duplicates made as descriptors 1 and 2 are not, so the program keeps just those.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // posix_spawn returns its error number, so rc is used here and not errno.
    if (rc != 0) {
        ::close(fds[0]);
        return Error("Cannot run " + argv[0] + ": " + std::strerror(rc));
    }
    char buf[4096];
    for (;;) {
        ssize_t got = ::read(fds[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        // With 65000 bytes kept, room is 536 and the rest of the block is dropped. Reading goes on
        // at room 0, or a talkative child would block on a full pipe.
        size_t room = kMaxProgramOutput - std::min(output.size(), kMaxProgramOutput);
        output.append(buf, std::min<size_t>(size_t(got), room));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return Error(std::string("Cannot wait for ") + argv[0] + ": " + std::strerror(errno));
    // A child killed by signal 9 gives 137, as a shell reports it.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return {};
}

} // namespace vc::setup
