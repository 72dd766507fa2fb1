#pragma once
// The code reader: a scanner on a serial port that sends each code followed by TAB, LF or CR.
// Codes beginning with "XP" and links into the vaccination-certificate service are posted;
// anything else is logged as invalid and dropped.
#include "reporter.hpp"
#include "serial_loop.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vc {

// The accepted URL prefix (21 characters, lower case).
inline constexpr std::string_view kAcceptedCodeUrlPrefix = "https://ocko.uzis.cz/";

// The longest code line taken, without its line end. A longer line is discarded with a
// warning, also while its line end is still to come (the text kept between reads is bounded).
inline constexpr std::size_t kCodeReaderMaxLineBytes = 64 * 1024;

// The text without leading and trailing white space: TAB, LF, VT, FF, CR, space and the
// Unicode white-space characters read as UTF-8 (U+0085, U+00A0, U+1680, U+2000 to U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view trimWhiteSpace(std::string_view text);

// "XP" and at least one byte more; or longer than the URL prefix and beginning with it in
// any letter case.
bool isAcceptedCode(std::string_view code);

// Every line end (TAB, LF or CR; CR LF within one read counts once) ends a code, and each code
// is trimmed, classified and posted or refused on its own, in the order scanned; the text after
// the last line end waits for the next read.
class CodeReaderHandler : public SerialHandler {
public:
    using Post = std::function<void(const std::string& code)>;
    explicit CodeReaderHandler(Post post) : post_(std::move(post)) {}

    void startConnection() override;
    void take(std::string_view bytes) override;

    // Bytes received since the last code was taken.
    const std::string& pending() const { return text_; }

private:
    void takeLine(std::string_view end); // the text kept so far and end form one code line

    Post post_;
    std::string text_;
};

// The task's entry point, which the program starts: the connection loop on the configured
// port, by default with the real port and pauses, posting each accepted code through the reporter.
[[noreturn]] void codeReaderStartReading(const std::string& port, const Reporter& reporter,
                                         SerialLoopDeps deps = {});

} // namespace vc
