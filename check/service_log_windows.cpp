/*
 * Reads the Windows Application event log backwards from its newest record, picks out the events
 * of one source within a recent period and turns them into a single report row. Records of other
 * sources are passed over but count towards a bound on the work. Matching events are collected
 * first and handed to the summary once the scan has ended. A log that cannot be opened or read
 * gives a skipped row in place of the summary.
 */
#include "checks.hpp"

#include "text_conv.hpp"
#include "version.hpp"

#include <windows.h>

#include <chrono>
#include <memory>
#include <vector>

namespace vc::check {

namespace {

// Lets unique_ptr close the log on every return path; unique_ptr does not call it for a null
// handle, so a failed open needs no cleanup.
struct EventLogCloser {
    void operator()(HANDLE h) const { ::CloseEventLog(h); }
};

// "2026-12-18T08:00:00Z" from seconds since 1970 (UTC).
std::string utcText(DWORD seconds) {
    // Flooring to whole days splits the value into a calendar date and the time left within that
    // day: 1000000000 gives 2001-09-09T01:46:40Z.
    const auto time = std::chrono::sys_seconds(std::chrono::seconds(seconds));
    const auto day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date(day);
    const std::chrono::hh_mm_ss clock(time - day);
    auto two = [](unsigned value) { return std::string(value < 10 ? "0" : "") + decimal(value); };
    return decimal(unsigned(int(date.year()))) + "-" + two(unsigned(date.month())) + "-" + two(unsigned(date.day())) +
           "T" + two(unsigned(clock.hours().count())) + ":" + two(unsigned(clock.minutes().count())) + ":" +
           two(unsigned(clock.seconds().count())) + "Z";
}

} // namespace

const char* serviceLogCommand() {
    return "Event Viewer, Windows Logs, Application, source valdorin-client";
}

void checkServiceLog(const ServiceFindings&, std::vector<Row>& rows) {
    std::unique_ptr<void, EventLogCloser> log(::OpenEventLogW(nullptr, L"Application"));
    if (!log) {
        rows.push_back({"service.log", Status::Skipped,
                        "not checked: the Application event log cannot be opened: " + systemErrorText(::GetLastError()),
                        ""});
        return;
    }
    ServiceLogSummary summary;
    summary.source = std::string("the Application event log, source ") + kServiceName;
    const std::wstring source = widen(kServiceName);
    // The same unit as TimeGenerated, seconds since 1970 in UTC, so the two compare directly.
    const DWORD since = DWORD(std::chrono::duration_cast<std::chrono::seconds>(
                                  std::chrono::system_clock::now().time_since_epoch() - kServiceLogPeriod)
                                  .count());
    // Newest first; the newest error is the first one met. Entries are kept in reading order
    // and counted oldest first afterwards.
    std::vector<ServiceLogEntry> entries;
    std::vector<BYTE> buffer(64 * 1024);
    unsigned long examined = 0;
    bool done = false;
    // Every event of the period is examined, other sources' too, up to a bound.
    constexpr unsigned long kMaxExamined = 20 * kServiceLogEntries;
    while (!done) {
        DWORD read = 0, needed = 0;
        // Sequential reads go on from where the last successful call stopped, so the record offset
        // of 0 plays no part. One call delivers as many whole records as fit.
        if (!::ReadEventLogW(log.get(), EVENTLOG_SEQUENTIAL_READ | EVENTLOG_BACKWARDS_READ, 0, buffer.data(),
                             DWORD(buffer.size()), &read, &needed)) {
            const DWORD code = ::GetLastError();
            // A record larger than the buffer is read again after growing to the size asked for.
            // 0x7FFFF is the most ReadEventLogW accepts, and demanding real growth keeps the retry
            // from looping forever.
            if (code == ERROR_INSUFFICIENT_BUFFER && needed > buffer.size() && needed <= 0x7FFFF) {
                buffer.resize(needed);
                continue;
            }
            // The end of the log is a normal finish; other errors drop the entries gathered so far
            // and report the row as skipped.
            if (code == ERROR_HANDLE_EOF) break;
            rows.push_back({"service.log", Status::Skipped,
                            "not checked: the Application event log cannot be read: " + systemErrorText(code), ""});
            return;
        }
        for (DWORD at = 0; at + sizeof(EVENTLOGRECORD) <= read;) {
            const auto* record = reinterpret_cast<const EVENTLOGRECORD*>(buffer.data() + at);
            // A length of zero would stall the walk, and one past the bytes read would leave the
            // buffer, so either ends the scan.
            if (record->Length < sizeof(EVENTLOGRECORD) || at + record->Length > read) {
                done = true;
                break;
            }
            // Advanced before the tests below, so that continue moves on to the next record.
            at += record->Length;
            // Going backwards, the first record older than the period ends the scan. The tests run
            // left to right, so such a record is not counted in examined.
            if (record->TimeGenerated < since || ++examined > kMaxExamined || entries.size() >= kServiceLogEntries) {
                summary.limited = entries.size() >= kServiceLogEntries || examined > kMaxExamined;
                done = true;
                break;
            }
            // The source name follows the fixed header as zero-terminated UTF-16. When length
            // equals room, the record holds no terminator and is passed over.
            const wchar_t* name = reinterpret_cast<const wchar_t*>(record + 1);
            const std::size_t room = (record->Length - sizeof(EVENTLOGRECORD)) / sizeof(wchar_t);
            const std::size_t length = ::wcsnlen(name, room);
            if (length == room || ::CompareStringOrdinal(name, int(length), source.c_str(), int(source.size()),
                                                          TRUE) != CSTR_EQUAL)
                continue;
            ServiceLogEntry entry;
            entry.level = record->EventType == EVENTLOG_ERROR_TYPE     ? ServiceLogEntry::Level::Error
                          : record->EventType == EVENTLOG_WARNING_TYPE ? ServiceLogEntry::Level::Warning
                                                                       : ServiceLogEntry::Level::Info;
            entry.time = utcText(record->TimeGenerated);
            // The service's events carry their whole text as their one string.
            if (record->NumStrings > 0 && record->StringOffset < record->Length) {
                const auto* text = reinterpret_cast<const wchar_t*>(reinterpret_cast<const BYTE*>(record) +
                                                                    record->StringOffset);
                // Bounded by the record's end, so a string without a terminator cannot run into
                // the next record.
                const std::size_t textRoom = (record->Length - record->StringOffset) / sizeof(wchar_t);
                entry.text = narrow(std::wstring_view(text, ::wcsnlen(text, textRoom)));
            }
            entries.push_back(std::move(entry));
        }
    }
    // An Application log without a single event of a whole day is an empty or a stand-in one.
    if (examined == 0) summary.note = "the Application log holds no event of this period from any source";
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) addServiceLogEntry(std::move(*it), summary);
    rows.push_back(serviceLogRow(summary));
}

} // namespace vc::check
