/*
 * Takes a program from its raw command line to its entry through a fixed series of steps. The
 * entry runs only if no step ends the start: a failed system step or prepare is reported through
 * tell and gives cannotStart, a help request gives 0, and a malformed command line gives
 * usageError. The entry's own result is otherwise the exit code.
 */
#include "startup.hpp"

#include "platform.hpp"

namespace vc {

int startProgram(int argc, char** argv, const Startup& startup, const std::function<int(Started&)>& entry) {
    // Before anything can load a library by name (hid.dll, the TLS provider's DLLs).
    if (Error err = platform::loadLibrariesFromSystemOnly()) {
        startup.tell(err.message());
        return startup.cannotStart;
    }
    if (startup.prepare) {
        if (Error err = startup.prepare()) {
            startup.tell(err.message());
            return startup.cannotStart;
        }
    }
    std::vector<std::string> args = platform::arguments(argc, argv);
    std::string argv0 = args.empty() ? std::string() : args.front();
    Started started{args, argv0, FlagSet(argv0)};
    // An empty argv0 holds no separator, so the current directory then stays and this succeeds.
    auto enterFolder = [&]() -> bool {
        if (Error err = platform::enterProgramDirectory(argv0)) {
            startup.tell(err.message());
            return false;
        }
        return true;
    };

    if (startup.folder == ProgramFolder::EnterFirst && !enterFolder()) return startup.cannotStart;
    if (startup.announce) startup.announce();
    if (startup.flags) {
        startup.flags(started.flags);
        // Argument 0 is left out. With no arguments at all, begin() + 1 would run past the end, so
        // an empty range is passed instead.
        FlagSet::Result parsed =
            started.flags.parse(std::vector<std::string>(args.empty() ? args.end() : args.begin() + 1, args.end()));
        if (parsed.outcome == FlagSet::Outcome::Help) {
            std::string help = started.flags.usage() + startup.helpFooter;
            if (startup.helpOnStdout) platform::writeStdout(help);
            else platform::writeStderr(help);
            return 0;
        }
        if (parsed.outcome == FlagSet::Outcome::Error) {
            platform::writeStderr(parsed.message + "\n" + started.flags.usage());
            return startup.usageError;
        }
    }
    if (startup.folder == ProgramFolder::EnterAfterFlags && !enterFolder()) return startup.cannotStart;
    return entry(started);
}

} // namespace vc
