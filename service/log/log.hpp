#pragma once
// log/ owns the logging facade over the one process-wide sink, the console sink and the null
// sink (null_log.hpp). It may use common/ only.
//
// The logging facade: logInfo, logInfof, logWarningf, logError, logErrorf over the one
// process-wide sink chosen at start-up.
#include "error.hpp"

#include <charconv>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vc {

enum class LogLevel { Info, Warning, Error };

class LogSink {
public:
    virtual ~LogSink() = default;
    // Writes one finished message; returns the reason when it could not be written.
    virtual Error write(LogLevel level, const std::string& message) = 0;
};

// Terminal mode: "I: ", "W: ", "E: " lines on standard error, one lock per level.
std::unique_ptr<LogSink> makeConsoleLogSink();

// Set once at start-up, before any facade call; read-only afterwards.
extern LogSink* logSink;

namespace logfmt {

// One value handed to the facade, in its default text form. A text written in the program
// (a literal, handed over as const char*) is its own and goes out as written; every other text,
// error and list may carry outside text, whose control characters are shown as \xNN.
struct Value {
    enum class Kind { Text, Error, List, Other } kind;
    std::string text;
    std::vector<std::string> list;
    bool own = false;
};

inline Value value(const std::string& s) { return {Value::Kind::Text, s, {}, false}; }
inline Value value(std::string_view s) { return {Value::Kind::Text, std::string(s), {}, false}; }
inline Value value(const char* s) { return {Value::Kind::Text, s, {}, true}; }
inline Value value(const Error& e) { return {Value::Kind::Error, e.message(), {}, false}; }
inline Value value(const std::vector<std::string>& l) { return {Value::Kind::List, {}, l, false}; }
template <class T, class = std::enable_if_t<std::is_integral_v<T>>>
Value value(T n) {
    if constexpr (std::is_same_v<T, bool>) {
        return {Value::Kind::Other, n ? "true" : "false", {}, true};
    } else {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, n);
        return {Value::Kind::Other, std::string(buf, r.ptr), {}, true};
    }
}

// Values joined, a blank only between two neighbouring values that are not texts.
std::string join(const std::vector<Value>& values);
// printf-style: %s (text, error text, list as [a b]), %q (quoted; a list as ["a" "b"]),
// %v (as %s), %d, %%.
std::string format(std::string_view fmt, const std::vector<Value>& values);
// A text in double quotes with special characters escaped.
std::string quote(std::string_view text);

void emit(LogLevel level, const std::string& message);

} // namespace logfmt

template <class... A>
void logInfo(const A&... a) {
    logfmt::emit(LogLevel::Info, logfmt::join({logfmt::value(a)...}));
}
template <class... A>
void logError(const A&... a) {
    logfmt::emit(LogLevel::Error, logfmt::join({logfmt::value(a)...}));
}
template <class... A>
void logInfof(std::string_view fmt, const A&... a) {
    logfmt::emit(LogLevel::Info, logfmt::format(fmt, {logfmt::value(a)...}));
}
template <class... A>
void logWarningf(std::string_view fmt, const A&... a) {
    logfmt::emit(LogLevel::Warning, logfmt::format(fmt, {logfmt::value(a)...}));
}
template <class... A>
void logErrorf(std::string_view fmt, const A&... a) {
    logfmt::emit(LogLevel::Error, logfmt::format(fmt, {logfmt::value(a)...}));
}

} // namespace vc
