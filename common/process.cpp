/*
 * Flushes stdio itself, because _Exit runs no atexit handlers or destructors.
 */
#include "process.hpp"

#include <cstdio>
#include <cstdlib>

namespace vc {

void exitProcess(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

} // namespace vc
