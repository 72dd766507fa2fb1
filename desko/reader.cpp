#include "desko.hpp"
#include "framing.hpp"
#include "platform.hpp"
#include "stop_signal.hpp"

#include <array>
#include <system_error>
#include <thread>

namespace desko {

namespace {

constexpr std::array<std::uint8_t, 2> kOpeningReport = {0x20, 0x00};
constexpr std::array<std::uint8_t, 2> kKeepAliveReport = {0x30, 0x00};
constexpr std::chrono::milliseconds kShortPause{100};
const char* const kSkippingMessage = "DESKO reader error: Skipping data before start of document\n";

// Writes the keep-alive report at once and then every interval, ignoring errors, until the
// stop signal fires; then it closes the device. Reading has ended by then, so no read is
// in progress at the close.
void keepAlive(std::shared_ptr<Device> device, std::shared_ptr<vc::StopSignal> stop,
               std::chrono::milliseconds interval) {
    for (;;) {
        if (stop->fired()) {
            device->close();
            return;
        }
        std::size_t written = 0;
        (void)device->write(kKeepAliveReport, written); // a lost reader shows in the read
        stop->waitFor(interval);
    }
}

} // namespace

vc::Error startReading(std::shared_ptr<Device> device, const DocumentCallback& callback,
                       ReadingDeps deps) {
    if (!device) return vc::Error("DESKO reader not found");
    const auto& pause = deps.pause;
    const auto& writeStdout = deps.writeStdout;

    std::size_t written = 0;
    if (vc::Error err = device->write(kOpeningReport, written)) {
        device->close();
        return err;
    }

    auto stop = std::make_shared<vc::StopSignal>();
    std::thread keeper;
    try {
        keeper = std::thread(keepAlive, device, stop, deps.keepAliveInterval);
    } catch (const std::system_error& e) {
        device->close();
        return vc::Error(std::string("cannot start the keep-alive task: ") + e.what());
    }

    std::array<std::uint8_t, kReportSize> buffer{};
    LineList lines;
    for (;;) {
        std::size_t count = 0;
        if (device->read(buffer, count)) break; // the reader was unplugged or stopped answering
        if (count == 0) {
            pause(kShortPause);
            continue;
        }
        FrameResult result = frameReport(buffer, lines);
        for (std::size_t k = 0; k < result.skipped; ++k) {
            writeStdout(kSkippingMessage);
            pause(kShortPause);
        }
        if (result.document) callback(*result.document);
    }

    // The keep-alive task takes the signal within one interval and closes the device; waiting
    // for it to end makes the close happen before this returns.
    stop->fire();
    keeper.join();
    return {};
}

} // namespace desko
