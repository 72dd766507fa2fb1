/*
 * Holds the service wrapper's decisions as plain functions: who started the process, how long a
 * stop may take, whether a restart may follow, and how a message is fitted to the event log.
 * Callers pass in the process list, the state query and the process wait, while a Pacer supplies
 * time, with realPacer as the steady-clock version. waitUntilStoppedAndEnded builds on
 * waitUntilStopped and spreads one limit over the polling and the process wait.
 */
#include "rules.hpp"

#include "ascii_text.hpp"
#include "utf16.hpp"
#include "version.hpp"

#include <charconv>
#include <thread>

namespace vc {

std::string serviceDescription() {
    return std::string(serviceName) + " (" + serviceVersion + ")";
}

namespace {

using ascii::equalsNoCase;

} // namespace

bool startedByServiceManager(std::uint64_t parentId, const std::vector<ProcessEntry>& processes,
                             std::optional<std::uint32_t> servicesSession) {
    for (const ProcessEntry& p : processes) {
        // The first entry with the parent's id decides; later ones are not looked at.
        if (p.id != parentId) continue;
        if (servicesSession && p.session != *servicesSession) return false;
        return equalsNoCase(p.imageName, "services.exe");
    }
    return false; // the parent has ended: not a service start
}

std::chrono::milliseconds stopWaitLimit(std::optional<std::string_view> text) {
    using std::chrono::milliseconds;
    const milliseconds extra{100};
    const milliseconds fallback{20000};
    if (!text || text->empty()) return fallback + extra;
    std::uint32_t ms = 0;
    const char* first = text->data();
    const char* last = first + text->size();
    // from_chars accepts no sign or leading blank and reports overflow, and end must reach last,
    // so only pure digits count: "5000" gives 5100 ms, while "5000x", "-1" and "4294967296" give
    // 20100 ms.
    auto [end, ec] = std::from_chars(first, last, ms);
    if (ec != std::errc() || end != last) return fallback + extra;
    return milliseconds(ms) + extra;
}

namespace {

class SteadyPacer : public Pacer {
public:
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    void pause(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
};

} // namespace

Pacer& realPacer() {
    static SteadyPacer pacer;
    return pacer;
}

Error waitUntilStopped(const std::function<Error(bool&)>& query, std::chrono::milliseconds limit,
                       Pacer& pacer) {
    const auto deadline = pacer.now() + limit;
    for (;;) {
        // The pause comes before the query, so even a zero limit asks once. The deadline is
        // checked only after a query, so the wait may overrun the limit by about one pause plus
        // the query's own time.
        pacer.pause(stopPollInterval);
        bool stopped = false;
        if (Error err = query(stopped)) return err;
        if (stopped || pacer.now() >= deadline) return {};
    }
}

Error waitUntilStoppedAndEnded(bool stoppedAlready, const std::function<Error(bool&)>& query,
                               const std::function<void(std::chrono::milliseconds)>& waitProcess,
                               std::chrono::milliseconds limit, Pacer& pacer) {
    // Taken before the polling, whose time is thus deducted from what waitProcess gets: with a
    // limit of 20100 ms and 5000 ms of polling, 15100 ms are left.
    const auto deadline = pacer.now() + limit;
    if (!stoppedAlready) {
        if (Error err = waitUntilStopped(query, limit, pacer)) return err;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - pacer.now());
    if (left > std::chrono::milliseconds::zero()) waitProcess(left);
    return {};
}

std::string eventLogText(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    // A zero byte never occurs inside a multi-byte UTF-8 character, so going byte by byte is
    // enough.
    for (char c : message) {
        if (c == '\0') out += "\xEF\xBF\xBD";
        else out.push_back(c);
    }
    return out;
}

std::u16string cutForEventLog(std::u16string_view text, std::size_t maxUnits) {
    if (text.size() <= maxUnits) return std::u16string(text);
    // The marker's length depends on the digits of N, and N on where the cut falls: try each
    // digit count until the count of the characters left out has that many digits.
    std::u16string marker;
    std::size_t keep = 0;
    // With 100 plain letters and maxUnits 30, one digit gives a 22-unit marker, keeps 8 and leaves
    // out 92, which needs two digits. The next round has a 23-unit marker, keeps 7 and leaves out
    // 93: 7 + 23 = 30. Twenty digits hold any 64-bit count.
    for (std::size_t digits = 1; digits <= 20; ++digits) {
        const std::size_t markerUnits = std::string_view("... (").size() + digits +
                                        std::string_view(" characters cut)").size();
        keep = utf16::safeCut(text, maxUnits > markerUnits ? maxUnits - markerUnits : 0);
        char number[24];
        auto end = std::to_chars(number, number + sizeof number,
                                 utf16::characters(text.substr(keep))).ptr;
        if (std::size_t(end - number) > digits) continue;
        const std::string ascii = "... (" + std::string(number, end) + " characters cut)";
        marker.assign(ascii.begin(), ascii.end());
        break;
    }
    std::u16string out(text.substr(0, keep));
    out += marker;
    return out;
}

Error restartAfterStop(bool stopped, bool processEnded) {
    if (stopped && processEnded) return {};
    // A stop still pending is what the error names, whatever processEnded says.
    std::string what = stopped ? "the service has stopped, but its process has not ended yet"
                               : "the service has not stopped yet (its stop is still pending)";
    return Error("the stop did not finish within its wait limit: " + what +
                 ", so it was not started again; wait until it has stopped (sc queryex " + serviceName +
                 " shows its state and process id), then run -service start");
}

} // namespace vc
