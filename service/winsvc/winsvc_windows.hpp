#pragma once
// Windows details of the service wrapper that tests reach.
#include "error.hpp"

#include <windows.h>

namespace vc {

// Makes the handler receive the console's Ctrl+C and Ctrl+Break: first clears an "ignore
// Ctrl+C" inherited from the parent (SetConsoleCtrlHandler(nullptr, FALSE)), then adds it.
Error addConsoleCtrlHandler(PHANDLER_ROUTINE handler);

} // namespace vc
