#include "log.hpp"

#include "clock.hpp"
#include "fallback_log.hpp"
#include "platform.hpp"
#include "text_quote.hpp"

#include <mutex>

namespace vc {

LogSink* logSink = nullptr;

namespace {

class ConsoleLogSink : public LogSink {
public:
    Error write(LogLevel level, const std::string& message) override {
        Writer& w = writers_[int(level)];
        std::string line = w.prefix;
        line += localTimeText();
        line.push_back(' ');
        line += message;
        if (line.back() != '\n') line.push_back('\n');
        std::lock_guard<std::mutex> guard(w.lock);
        platform::writeStderr(line); // a failed console write is not reported
        return {};
    }

private:
    struct Writer {
        const char* prefix;
        std::mutex lock;
    };
    Writer writers_[3] = {{"I: ", {}}, {"W: ", {}}, {"E: ", {}}};
};

std::string render(const logfmt::Value& v, char verb) {
    using K = logfmt::Value::Kind;
    if (verb == 'q') {
        if (v.kind == K::List) {
            std::string out = "[";
            for (size_t i = 0; i < v.list.size(); ++i) {
                if (i) out.push_back(' ');
                out += logfmt::quote(v.list[i]);
            }
            return out + "]";
        }
        return logfmt::quote(v.text);
    }
    // Values are the one way outside text (a scan, a device's, the system's or the server's
    // words) reaches a line: its control characters are shown, never written (%q escapes too).
    if (v.own) return v.text;
    if (v.kind == K::List) {
        std::string out = "[";
        for (size_t i = 0; i < v.list.size(); ++i) {
            if (i) out.push_back(' ');
            out += escapeControls(v.list[i]);
        }
        return out + "]";
    }
    return escapeControls(v.text);
}

} // namespace

std::unique_ptr<LogSink> makeConsoleLogSink() { return std::make_unique<ConsoleLogSink>(); }

namespace logfmt {

std::string join(const std::vector<Value>& values) {
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0 && values[i - 1].kind != Value::Kind::Text && values[i].kind != Value::Kind::Text)
            out.push_back(' ');
        out += render(values[i], 's');
    }
    return out;
}

std::string format(std::string_view fmt, const std::vector<Value>& values) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < fmt.size(); ++i) {
        char c = fmt[i];
        if (c != '%' || i + 1 == fmt.size()) {
            out.push_back(c);
            continue;
        }
        char verb = fmt[++i];
        if (verb == '%') {
            out.push_back('%');
            continue;
        }
        if (next >= values.size()) {
            out += "%!";
            out.push_back(verb);
            out += "(MISSING)";
            continue;
        }
        out += render(values[next++], verb == 'q' ? 'q' : 's');
    }
    if (next < values.size()) {
        out += "%!(EXTRA ";
        for (size_t k = next; k < values.size(); ++k) {
            if (k > next) out += ", ";
            out += render(values[k], 's');
        }
        out += ")";
    }
    return out;
}

std::string quote(std::string_view s) { return quoteText(s); }

void emit(LogLevel level, const std::string& message) {
    Error err = logSink ? logSink->write(level, message) : Error("no log sink");
    if (!err) return;
    static const char* const what[] = {"info", "warning", "error"};
    fallbackLog(std::string("Error logging ") + what[int(level)] + ": " + err.message());
}

} // namespace logfmt
} // namespace vc
