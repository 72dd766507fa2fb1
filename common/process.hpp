#pragma once

namespace vc {

// Ends the process at once with the code, after flushing standard output; tasks are not
// joined and nothing else is torn down.
[[noreturn]] void exitProcess(int code);

} // namespace vc
