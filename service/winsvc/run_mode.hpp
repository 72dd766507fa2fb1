#pragma once
// Whether the program was started by the service control manager, decided from the process
// list (winsvc_windows.cpp reads it from system/). No Windows API here, so it is tested on every
// platform.
#include "process_list.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace vc {

using system::ProcessEntry;

// True when the parent is in the list, runs in the services' session and its image is
// services.exe (without regard to case): the process was started by the service control
// manager. Windows runs services in session 0; Wine has no separate services session and puts
// every process, services.exe included, into one session: there servicesSession is empty and
// the session is not compared.
bool startedByServiceManager(std::uint64_t parentId, const std::vector<ProcessEntry>& processes,
                             std::optional<std::uint32_t> servicesSession = 0);

} // namespace vc
