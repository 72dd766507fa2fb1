#pragma once
// The start every program of the product makes, in one order: libraries are loaded from the
// system's folder only, the command line is read as UTF-8, the program's folder is entered (so
// that a relative config.ini means to every program what it means to the service), the flags
// are parsed; then the program's own entry runs. Each program hands it its flags, its entry and
// the exit code it ends with when it could not start.
#include "cmdline.hpp"
#include "error.hpp"
#include "fallback_log.hpp"

#include <functional>
#include <string>
#include <vector>

namespace vc {

// When the program enters the folder of its invocation path.
enum class ProgramFolder {
    Stay,            // the current directory stays
    EnterFirst,      // before the flags are parsed
    EnterAfterFlags, // after: a malformed command line is answered before the folder is entered
};

// What a program hands the start-up.
struct Startup {
    int cannotStart = 1; // the exit code when a step of the start fails
    // How a failed step is told (the reason alone).
    std::function<void(const std::string&)> tell = fallbackLog;
    // What must happen before the command line is read; its error is told and ends the start.
    std::function<Error()> prepare;
    ProgramFolder folder = ProgramFolder::EnterFirst;
    // After the folder is entered and before the flags are parsed.
    std::function<void()> announce;
    // Declares the program's flags; unset, the entry reads the arguments itself.
    std::function<void(FlagSet&)> flags;
    // A malformed command line: its message and the usage text go to standard error, and the
    // program ends with this code. -h/-help: the usage text and helpFooter go to standard error
    // (standard output with helpOnStdout), and the program ends with 0.
    int usageError = 2;
    bool helpOnStdout = false;
    std::string helpFooter;
};

// What the program's entry is given.
struct Started {
    std::vector<std::string> args; // the whole command line, argument 0 first
    std::string argv0;             // argument 0, empty when the command line is
    FlagSet flags;                 // parsed, when Startup::flags declared any
};

// Runs the start, then entry; returns the exit code the program ends with.
int startProgram(int argc, char** argv, const Startup& startup, const std::function<int(Started&)>& entry);

} // namespace vc
