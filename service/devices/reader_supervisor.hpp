#pragma once
// The document-reader task: finds and opens the reader, reads documents, prints and posts
// each one, and starts over whenever the reader is lost.
#include "desko.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vc {

// What the task works with. A default-constructed value means the real reader, the real
// pauses, the health check's status and the REST sender; tests replace parts of it.
struct DeskoDeps {
    desko::HidBackend* hid = nullptr;                                // nullptr: hidapi
    std::function<void(std::chrono::milliseconds)> pause;            // the task's own pauses
    desko::ReadingOptions reading;                                   // pauses inside a reading
    std::function<void(const std::string&)> reportStatus;            // "OK" / "ERROR"
    std::function<void(const desko::IcaoDocument&)> post;            // one document message
    std::function<void(const std::string&)> writeStdout;             // one write, unbuffered
    std::function<bool()> keepRunning;                               // asked before each search
};

// The task body; returns only when keepRunning says so (never, in the real program).
void deskoSupervise(const DeskoDeps& deps);

// The document callback: parse, print "ReadOK <number>", post.
void onDeskoDocument(const DeskoDeps& deps, const std::vector<std::string>& lines);

} // namespace vc
