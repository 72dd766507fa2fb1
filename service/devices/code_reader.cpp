#include "code_reader.hpp"

#include "ascii_text.hpp"
#include "log.hpp"
#include "reporter.hpp"
#include "utf8.hpp"

namespace vc {

namespace {

bool isUnicodeSpace(unsigned cp) {
    return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
           cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// The code point of the one UTF-8 character that fills s exactly; 0 when s is anything else.
unsigned singleCharacter(std::string_view s) {
    unsigned cp = 0;
    return utf8::sequence(s, 0, cp) == s.size() ? cp : 0;
}

// Length of the white-space character at the front of s, 0 when there is none.
std::size_t leadingSpace(std::string_view s) {
    if (s.empty()) return 0;
    if (ascii::isSpace(s[0])) return 1;
    for (std::size_t len = 2; len <= 3 && len <= s.size(); ++len)
        if (isUnicodeSpace(singleCharacter(s.substr(0, len)))) return len;
    return 0;
}

// Length of the white-space character at the end of s, 0 when there is none.
std::size_t trailingSpace(std::string_view s) {
    if (s.empty()) return 0;
    if (ascii::isSpace(s.back())) return 1;
    for (std::size_t len = 2; len <= 3 && len <= s.size(); ++len)
        if (isUnicodeSpace(singleCharacter(s.substr(s.size() - len)))) return len;
    return 0;
}

constexpr std::string_view kLineEnds = "\t\n\r";

} // namespace

std::string_view trimWhiteSpace(std::string_view text) {
    while (std::size_t n = leadingSpace(text)) text.remove_prefix(n);
    while (std::size_t n = trailingSpace(text)) text.remove_suffix(n);
    return text;
}

bool isAcceptedCode(std::string_view code) {
    if (code.size() >= 3 && code[0] == 'X' && code[1] == 'P') return true;
    const std::string_view prefix = kAcceptedCodeUrlPrefix; // lower case, ASCII only
    return code.size() > prefix.size() && ascii::startsWithNoCase(code, prefix);
}

void CodeReaderHandler::startConnection() { text_.clear(); }

void CodeReaderHandler::take(std::string_view bytes) {
    // Every line end ends a code; CR directly followed by LF in the same read is one line end.
    while (!bytes.empty()) {
        const std::size_t end = bytes.find_first_of(kLineEnds);
        if (end == std::string_view::npos) break;
        const std::size_t after = bytes.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
        takeLine(bytes.substr(0, end));
        bytes.remove_prefix(after);
    }
    text_.append(bytes);
    if (text_.size() > kCodeReaderMaxLineBytes) {
        logWarningf("Code reader input discarded: %s bytes arrived without a line end (TAB, LF "
                    "or CR), more than the limit of %s bytes; check the scanner's suffix setting",
                    text_.size(), kCodeReaderMaxLineBytes);
        text_.clear();
    }
}

void CodeReaderHandler::takeLine(std::string_view end) {
    const std::size_t size = text_.size() + end.size();
    if (size > kCodeReaderMaxLineBytes) {
        logWarningf("Code reader input discarded: a code of %s bytes, more than the limit of %s "
                    "bytes; check what the scanner reads",
                    size, kCodeReaderMaxLineBytes);
        text_.clear();
        return;
    }
    text_.append(end);
    std::string code(trimWhiteSpace(text_));
    text_.clear();
    if (isAcceptedCode(code))
        post_(code);
    else
        logWarningf("Invalid code scanned: %s", code);
}

void codeReaderStartReading(const std::string& port, const Reporter& reporter, SerialLoopDeps deps) {
    CodeReaderHandler handler([&reporter](const std::string& code) { reporter.sendCode(code); });
    serialStartReading(port, handler, std::move(deps));
}

} // namespace vc
