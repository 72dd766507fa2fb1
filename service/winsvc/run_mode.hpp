#pragma once
// Whether the program was started by the service control manager, decided from the process
// list (winsvc_windows.cpp reads it). No Windows API here, so it is tested on every platform.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vc {

// One entry of the system's process list.
struct ProcessEntry {
    std::uint64_t id = 0;
    std::uint32_t session = 0;
    std::string imageName; // base name, UTF-8
};

// True when the parent is in the list, runs in the services' session and its image is
// services.exe (without regard to case): the process was started by the service control
// manager. Windows runs services in session 0; Wine has no separate services session and puts
// every process, services.exe included, into one session: there servicesSession is empty and
// the session is not compared.
bool startedByServiceManager(std::uint64_t parentId, const std::vector<ProcessEntry>& processes,
                             std::optional<std::uint32_t> servicesSession = 0);

} // namespace vc
