#pragma once
// The running program's own path. One implementation per platform (program_path_windows.cpp,
// program_path_posix.cpp).
#include "error.hpp"

#include <string>

namespace vc::system {

// The full path of the running program's file, UTF-8.
Error programPath(std::string& path);

} // namespace vc::system
