/*
 * Allows colour only on a terminal whose TERM is set and not "dumb", without NO_COLOR.
 */
#include "terminal.hpp"

#include "platform.hpp"

#include <unistd.h>

namespace vc::check {

bool stdoutTakesColour() {
    auto term = platform::environmentValue("TERM");
    return ::isatty(STDOUT_FILENO) == 1 && !platform::environmentValue("NO_COLOR") && term && *term != "dumb";
}

} // namespace vc::check
