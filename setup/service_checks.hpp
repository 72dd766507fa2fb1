#pragma once
// The installer's checks on the service around the steps of Windows Installer, decided here
// apart from the system calls so that they are tested as tables on every platform: the
// service stopped (and its program ended) before its files or registration change, and the
// service running after its start.
#include "error.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vc::setup {

// The service manager's states (SERVICE_STOPPED ... SERVICE_PAUSED); 0: no such service.
inline constexpr int kServiceMissing = 0;
inline constexpr int kServiceStopped = 1;
inline constexpr int kServiceRunning = 4;

// The state -state reports (as the service manager numbers them): the manager's, except that
// a service it reports stopped (1) whose program still runs counts as stopping (3): its
// process has not ended, so its files are still in use and its devices still open.
int reportedServiceState(int managerState, bool programRuns);

// "stopped", "starting", "stopping", "running", ..., or the number.
std::string serviceStateName(int state);

// Fails, saying what to do, unless the service is missing or stopped and no process (ids in
// processes) runs its program.
Error checkServiceStopped(const std::string& service, int state, const std::string& program,
                          const std::vector<std::uint32_t>& processes);

// A process that runs the service's program: its id, and whether it runs as the system
// account (LocalSystem), with the account's name for what is said about it.
struct ProgramCopy {
    std::uint32_t id = 0;
    bool systemAccount = false; // also when the account cannot be read: it is not ended then
    std::string account;
    // The process as it was examined (a Windows process handle, closed with the last copy):
    // ending it ends that very process, never a later one that got its id. Empty when it could
    // not be opened to be ended.
    std::shared_ptr<void> process;
};

// Which copies of the service's program hold an installation up, and which the installers end
// (as Windows Installer's files-in-use handling closes the applications that hold its files):
// the service's own process (id servicePid, 0 for none) and copies run by the system account
// hold it up; a copy an ordinary user started (the program in terminal mode) is ended, so that
// no user can keep every upgrade and removal from happening.
void sortCopies(const std::vector<ProgramCopy>& copies, std::uint32_t servicePid, std::vector<std::uint32_t>& holding,
                std::vector<ProgramCopy>& toEnd);

// How often and how long awaitServiceStarted asks (every 250 ms, at most 10 s, as the setup
// program waits).
inline constexpr std::chrono::milliseconds kStartPollInterval{250};
inline constexpr int kStartPolls = 40;

// After the service's start: asks for its state (query) until it runs or has stopped, pausing
// kStartPollInterval between the questions, at most kStartPolls times. A service found
// stopped at the first question was not started (an implementation of Windows Installer that
// skipped the start, as Wine's does for a component an upgrade keeps): start is called once
// and the wait goes on. Fails when it has stopped (after that start), is missing, or when
// query or start fails; succeeds when it runs, or is still starting at the end of the wait
// (the start request was accepted and has not failed).
Error awaitServiceStarted(const std::string& service, const std::function<Error(int& state)>& query,
                          const std::function<Error()>& start,
                          const std::function<void(std::chrono::milliseconds)>& pause);

} // namespace vc::setup
