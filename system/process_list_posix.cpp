/*
 * Answers listProcesses with an error and leaves the caller's vector untouched.
 */
#include "process_list.hpp"

namespace vc::system {

Error listProcesses(std::vector<ProcessEntry>&) { return Error("the process list is read on Windows only"); }

} // namespace vc::system
