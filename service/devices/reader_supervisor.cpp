/*
 * Supervises the document reader: it searches for the device, opens it, reads until the reading
 * ends and then searches again. The dependencies are completed once at the start, and the loop and
 * the document callback then share that one copy. Failed searches and opens are retried after 5 s,
 * while a finished reading is followed by a pause of 1 s.
 */
#include "reader_supervisor.hpp"

#include "health_check.hpp"
#include "log.hpp"
#include "platform.hpp"
#include "senders.hpp"
#include "devices.hpp"

#include <thread>

namespace vc {

namespace {

constexpr std::chrono::seconds kRetryPause{5};
constexpr std::chrono::seconds kReconnectPause{1};

// The dependencies with every unset part filled with the real one.
DeskoDeps withDefaults(DeskoDeps deps) {
    // An empty std::function throws when called, so the members tested here must be filled before
    // the loop uses them. The member reading is not touched and keeps the values it came with.
    if (deps.hid == nullptr) deps.hid = &desko::hidapiBackend();
    if (!deps.pause) deps.pause = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    if (!deps.reportStatus) deps.reportStatus = reportReaderStatus;
    if (!deps.post) deps.post = sendDocumentToRestAPI;
    if (!deps.writeStdout) deps.writeStdout = [](const std::string& s) { platform::writeStdout(s); };
    if (!deps.keepRunning) deps.keepRunning = [] { return true; };
    return deps;
}

} // namespace

void onDeskoDocument(const DeskoDeps& deps, const std::vector<std::string>& lines) {
    desko::IcaoDocument document = desko::parseIcao(lines);
    deps.writeStdout("ReadOK " + document.number + "\n");
    deps.post(document);
}

void deskoSupervise(const DeskoDeps& given) {
    // The callback refers to this local copy, not to given, so it sees the filled-in functions.
    // The copy lives until the loop ends.
    const DeskoDeps deps = withDefaults(given);
    const desko::DocumentCallback callback = [&deps](const std::vector<std::string>& lines) {
        onDeskoDocument(deps, lines);
    };

    // Set after a failed search or open, cleared when a reading ends: a run of failures
    // logs only its first one.
    bool logged = false;
    while (deps.keepRunning()) {
        desko::DeviceInfo info;
        if (Error err = desko::getDeviceInfo(*deps.hid, info)) {
            if (!logged) logErrorf("Find DESKO reader: %s", err);
            deps.pause(kRetryPause);
            // Shared by both failure branches: a failed search followed by a failed open logs only
            // the search.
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

void deskoStartReading() { deskoSupervise({}); }

} // namespace vc
