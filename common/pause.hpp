#pragma once
// The real pause behind every seam that waits (the `pause` member of the *Deps structs).
#include <chrono>
#include <thread>

namespace vc {

// Blocks the calling thread for d.
inline void pauseFor(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

} // namespace vc
