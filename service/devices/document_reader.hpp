#pragma once
// The document-reader task: finds and opens the reader, reads documents, prints and posts
// each one, and starts over whenever the reader is lost.
#include "desko.hpp"
#include "pause.hpp"
#include "platform.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vc {

// What the task works with (the seam shape of ReporterDeps). reportStatus and post are where
// its results go, so they have no default: the task's entry point (deskoStartReading) ties them
// to the health state and the reporter; tests record them.
struct ReaderSupervisorDeps {
    desko::HidBackend* hid = &desko::hidapiBackend();
    std::function<void(std::chrono::milliseconds)> pause = pauseFor; // the task's own pauses
    desko::ReadingDeps reading;                                      // pauses inside a reading
    std::function<void(const std::string&)> reportStatus;            // "OK" / "ERROR"
    std::function<void(const desko::IcaoDocument&)> post;            // one document message
    std::function<void(const std::string&)> writeStdout = platform::writeStdout; // one write, unbuffered
    std::function<bool()> keepRunning = [] { return true; };         // asked before each search
};

// The task body; returns only when keepRunning says so (never, in the real program).
void deskoSupervise(ReaderSupervisorDeps deps);

// The document callback: parse, print "ReadOK <number>", post.
void onDeskoDocument(const ReaderSupervisorDeps& deps, const std::vector<std::string>& lines);

} // namespace vc
