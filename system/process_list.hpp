#pragma once
// The system's process list. One implementation per platform (process_list_windows.cpp,
// process_list_posix.cpp).
#include "error.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vc::system {

// One entry of the system's process list.
struct ProcessEntry {
    std::uint64_t id = 0;
    std::uint32_t session = 0;
    std::string imageName; // base name, UTF-8
};

// Appends every process of the system with its identifier, session and image name to out. On
// failure the error holds the system's text alone; the caller says what could not be done.
// Windows only: elsewhere it fails.
Error listProcesses(std::vector<ProcessEntry>& out);

} // namespace vc::system
