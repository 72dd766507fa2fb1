#pragma once
// What the installer's helper asks of the system on the installer's behalf, so that the
// installer itself needs no plugin: the service's state, and a program's exit code and
// output, and the installation folder made safe. One implementation per platform (setup_system_windows.cpp, setup_system_posix.cpp).
#include "error.hpp"
#include "service_checks.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vc::setup {

// The state of the named service as the service manager reports it (1 stopped, 2 starting,
// 3 stopping, 4 running, 5 continuing, 6 pausing, 7 paused), 0 when there is no such
// service; a service reported stopped whose program (of its command line) still runs in a
// process counts as stopping, and note then names the program and its processes (else note
// is empty). Fails when the service manager or the process list cannot be read. Without a
// service manager (Linux) every service is missing.
Error serviceState(const std::string& name, int& state, std::string& note);

// Checks the installation folder before the installer puts anything into it (see
// vc::win::checkInstallFolder): refuses one that others than Administrators, SYSTEM and
// TrustedInstaller may change, with what to do, and removes a leftover `setup` folder in it.
// Windows only: elsewhere it fails.
Error checkInstallFolder(const std::string& folder);

// Asks the service manager to stop the named service; a service that is not running (or
// missing) is no failure. Returns once the request is accepted. Without a service manager
// (Linux) there is nothing to stop.
Error requestServiceStop(const std::string& name);

// Changes the program the named service runs to program (its path, quoted when it holds a
// blank or a tab, as "-service install" registers it), keeping every other setting of its
// registration. Without a service manager (Linux) it fails.
Error setServiceProgram(const std::string& name, const std::string& program);

// Asks the service manager to start the named service; one running already is no failure.
Error requestServiceStart(const std::string& name);

// The processes that run the program at path (its full path, compared without regard to
// case), each with the account it runs as and its handle. Only processes whose program is that
// file count: a copy of the same name elsewhere holds no file of the installation. A process of
// that name that cannot be opened is judged by its image path as the system lists it (without
// opening it); one whose path cannot be learnt counts as holding the installation (system
// account). Without Windows processes (Linux) there are none.
Error programCopies(const std::string& path, std::vector<ProgramCopy>& copies);

// The id of the named service's process, 0 when it has none (stopped, or no such service).
Error serviceProcess(const std::string& name, std::uint32_t& id);

// Ends the process programCopies examined, through the handle it examined it with (as Task
// Manager's End task does), and waits up to 5 s for its end.
Error endProcess(const ProgramCopy& copy);

// The most of a program's output that runProgram keeps; the rest is read and dropped.
constexpr std::size_t kMaxProgramOutput = 64 * 1024;

// Runs the program (argv[0], a path) with the arguments, without a console window, and waits
// for its end; output gets what it wrote to standard output and standard error together.
Error runProgram(const std::vector<std::string>& argv, std::string& output, int& exitCode);

} // namespace vc::setup
