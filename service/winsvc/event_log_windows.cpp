/*
 * Writes log messages to the Windows event log through a LogSink that owns an open event source
 * handle. The factory opens the source and hands it to the sink, which closes it on destruction.
 * Each message passes through eventLogText, widen and cutForEventLog, in that order, before it is
 * reported.
 */
#include "event_log_windows.hpp"

#include "event_log_text.hpp"
#include "text_conv.hpp"
#include "version.hpp"
#include "handles_windows.hpp"

namespace vc {

namespace {

class EventLogSink : public LogSink {
public:
    explicit EventLogSink(HANDLE source) : source_(source) {}
    ~EventLogSink() override { ::DeregisterEventSource(source_); }

    Error write(LogLevel level, const std::string& message) override {
        struct Kind {
            WORD type;
            DWORD id;
        };
        // Indexed by the level's numeric value, so the rows must keep the order of LogLevel's
        // enumerators.
        static const Kind kinds[] = {{EVENTLOG_INFORMATION_TYPE, 1},
                                     {EVENTLOG_WARNING_TYPE, 2},
                                     {EVENTLOG_ERROR_TYPE, 3}};
        const Kind& kind = kinds[int(level)];
        // The event log refuses an insertion string over 31,839 UTF-16 units: a longer
        // message is cut, with a marker that says how much is missing.
        std::wstring wide = widen(eventLogText(message));
        std::u16string cut = cutForEventLog(std::u16string(wide.begin(), wide.end()));
        std::wstring text(cut.begin(), cut.end());
        // Only the pointer is passed on, so text must live until ReportEventW returns.
        LPCWSTR strings[1] = {text.c_str()};
        if (!::ReportEventW(source_, kind.type, 0, kind.id, nullptr, 1, 0, strings, nullptr))
            return win::lastError();
        return {};
    }

private:
    HANDLE source_;
};

} // namespace

Error makeEventLogSink(std::unique_ptr<LogSink>& sink) {
    HANDLE source = ::RegisterEventSourceW(nullptr, widen(kServiceName).c_str());
    if (source == nullptr)
        return Error("Cannot open the event log source " + std::string(kServiceName) + ": " +
                     systemErrorText(::GetLastError()));
    // Reached only with an open source; on failure the caller's sink stays as it was.
    sink = std::make_unique<EventLogSink>(source);
    return {};
}

} // namespace vc
