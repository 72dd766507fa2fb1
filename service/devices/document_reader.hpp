#pragma once
// The document reader's task: finds and opens the reader, reads documents, prints and posts
// each one, and starts over whenever the reader is lost. The reader's own protocol (HID link,
// framing, MRZ) is the desko library's.
#include "desko.hpp"
#include "health_check.hpp"
#include "pause.hpp"
#include "platform.hpp"
#include "reporter.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vc {

// What the task works with (the seam shape of ReporterDeps). reportStatus and post are where
// its results go, so they have no default: the task's entry point (documentReaderStartReading)
// ties them to the health state and the reporter; tests record them.
struct DocumentReaderDeps {
    desko::HidBackend* hid = &desko::hidapiBackend();
    std::function<void(std::chrono::milliseconds)> pause = pauseFor; // the task's own pauses
    desko::ReadingDeps reading;                                      // pauses inside a reading
    std::function<void(const std::string&)> reportStatus;            // "OK" / "ERROR"
    std::function<void(const desko::IcaoDocument&)> post;            // one document message
    std::function<void(const std::string&)> writeStdout = platform::writeStdout; // one write, unbuffered
    std::function<bool()> keepRunning = [] { return true; };         // asked before each search
};

// The task body; returns only when keepRunning says so (never, in the real program).
void documentReaderRun(DocumentReaderDeps deps);

// The document callback: parse, print "ReadOK <number>", post.
void documentReaderTakeDocument(const DocumentReaderDeps& deps, const std::vector<std::string>& lines);

// The task's entry point, which the program starts: the task body with the real reader, its
// connects and losses going to health and its documents to the reporter.
void documentReaderStartReading(const Reporter& reporter, HealthState& health);

} // namespace vc
