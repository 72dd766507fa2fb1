#pragma once
// The infrared thermometer: text lines ended by LF on a serial port. The latest ambient,
// object and body temperatures are kept; each "cfg.mode" line posts them and forgets them.
#include "reporter.hpp"
#include "serial_loop.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vc {

// An unfinished line is kept at most this long; past it, it is discarded with a warning.
inline constexpr std::size_t kThermometerMaxPendingBytes = 64 * 1024;

// The token as a single-precision number printed with two decimals (the float's exact value,
// exact halves to even); nothing when the whole token is not a finite number in range.
std::optional<std::string> formatTemperature(std::string_view token);

class ThermometerHandler : public SerialHandler {
public:
    using Post = std::function<void(const TemperatureBody& reading)>;
    explicit ThermometerHandler(Post post) : post_(std::move(post)) {}

    void startConnection() override;
    void take(std::string_view bytes) override;

    // The text after the last LF, and the values held for the next post.
    const std::string& remainder() const { return remainder_; }
    const TemperatureBody& values() const { return values_; }

private:
    void handleLine(std::string_view line);

    Post post_;
    std::string remainder_;
    TemperatureBody values_;
};

// The task's entry point, which the program starts: the connection loop on the configured
// port, by default with the real port and pauses, posting each measurement through the reporter.
[[noreturn]] void thermometerStartReading(const std::string& port, const Reporter& reporter,
                                          SerialLoopDeps deps = {});

} // namespace vc
