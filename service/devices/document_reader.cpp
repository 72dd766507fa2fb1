/*
 * Runs the document reader's task as one loop: search for the device, open it, read until the
 * reading ends, then search again. Lines that arrive during a reading go through the callback,
 * which parses them, prints the document number and posts the result. The status "OK" goes out
 * once the device is open, before the reading starts.
 */
#include "document_reader.hpp"

#include "log.hpp"
#include "text_quote.hpp"

namespace vc {

namespace {

constexpr std::chrono::seconds kRetryPause{5};
constexpr std::chrono::seconds kReconnectPause{1};

} // namespace

void documentReaderTakeDocument(const DocumentReaderDeps& deps, const std::vector<std::string>& lines) {
    desko::IcaoDocument document = desko::parseIcao(lines);
    // Printed before the post, so the line on standard output does not wait for the post to
    // finish.
    deps.writeStdout("ReadOK " + escapeControls(document.number) + "\n");
    deps.post(document);
}

void documentReaderRun(DocumentReaderDeps deps) {
    const desko::DocumentCallback callback = [&deps](const std::vector<std::string>& lines) {
        documentReaderTakeDocument(deps, lines);
    };

    // Set after a failed search or open, cleared when a reading ends: a run of failures
    // logs only its first one.
    bool logged = false;
    while (deps.keepRunning()) {
        desko::DeviceInfo info;
        // With the reader absent for 15 s, the searches at about 0, 5 and 10 s fail and only the
        // first is logged.
        if (Error err = desko::getDeviceInfo(*deps.hid, info)) {
            if (!logged) logErrorf("Find DESKO reader: %s", err);
            deps.pause(kRetryPause);
            logged = true;
            continue;
        }
        std::shared_ptr<desko::Device> device;
        if (Error err = desko::open(*deps.hid, info, device)) {
            if (!logged) logErrorf("Open DESKO reader: %s", err);
            deps.pause(kRetryPause);
            logged = true;
            continue;
        }

        logInfo("Reader connected");
        deps.reportStatus("OK");

        if (Error err = desko::startReading(std::move(device), callback, deps.reading)) {
            logErrorf("Start reading DESKO reader: %s", err);
            deps.pause(kRetryPause);
            logged = false;
            continue;
        }

        deps.reportStatus("ERROR");
        logInfo("Reader disconnected");
        deps.pause(kReconnectPause);
        logged = false;
    }
}

// The lambdas keep references, so reporter and health must outlive the task, which does not return
// with the default keepRunning.
void documentReaderStartReading(const Reporter& reporter, HealthState& health) {
    DocumentReaderDeps deps;
    deps.reportStatus = [&health](const std::string& status) { health.reportReaderStatus(status); };
    deps.post = [&reporter](const desko::IcaoDocument& document) { reporter.sendDocument(document); };
    documentReaderRun(std::move(deps));
}

} // namespace vc
