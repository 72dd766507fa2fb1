#pragma once
// Which handles a child process inherits. A Windows child started with inheritance on gets every
// inheritable handle of its parent (sockets are inheritable by default) unless the start names
// its handles (PROC_THREAD_ATTRIBUTE_HANDLE_LIST): the list names only the child's standard
// handles, each once (a handle listed twice is refused), and leaves out the empty ones.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vc::setup {

// The handles of the list, in order, without repeats, null and INVALID_HANDLE_VALUE (-1).
inline std::vector<void*> handlesToInherit(std::initializer_list<void*> standard) {
    std::vector<void*> out;
    for (void* h : standard) {
        if (h == nullptr || reinterpret_cast<std::intptr_t>(h) == -1) continue;
        if (std::find(out.begin(), out.end(), h) == out.end()) out.push_back(h);
    }
    return out;
}

} // namespace vc::setup
