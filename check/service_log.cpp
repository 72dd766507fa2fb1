// service.log: what the service's own log of the last day holds, for an administrator who does
// not log in to the desk.
#include "checks.hpp"

#include "text_quote.hpp"

namespace vc::check {

namespace {

// The text cut after at most `limit` bytes, at a code point's start, with "..." when cut.
std::string bounded(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text + "...";
}

} // namespace

void addServiceLogEntry(ServiceLogEntry entry, ServiceLogSummary& summary) {
    ++summary.entries;
    if (entry.level == ServiceLogEntry::Level::Warning) ++summary.warnings;
    if (entry.level != ServiceLogEntry::Level::Error) return;
    ++summary.errors;
    // As the log escapes a value: no control character reaches a console or a fleet tool.
    entry.text = bounded(escapeControls(entry.text), kServiceLogTextBytes);
    entry.time = escapeControls(entry.time);
    summary.latestError = std::move(entry);
}

std::optional<ServiceLogSummary> summarizeJournal(std::string_view output, std::string& why) {
    ServiceLogSummary summary;
    summary.source = std::string("the journal of ") + kServiceUnit;
    std::size_t pos = 0;
    while (pos < output.size()) {
        std::size_t end = std::min(output.find('\n', pos), output.size());
        std::string_view line = output.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty() || line.starts_with("-- ")) continue; // "-- No entries --", "-- Boot ... --"
        if (line.starts_with("No journal files were") || line.starts_with("Failed to")) {
            why = std::string(line);
            return std::nullopt;
        }
        if (line.starts_with("Hint: ")) {
            // Not all of the system's journal is readable by this user.
            why = "this user may not read the system's journal (" + std::string(line.substr(6)) + ")";
            return std::nullopt;
        }
        // "2026-12-18T08:00:00+0000 host valdorin-client[812]: E: 08:00:00 text"
        const std::size_t timeEnd = line.find(' ');
        if (timeEnd == std::string_view::npos || timeEnd < 10 || line[4] != '-') continue; // a continued line
        const std::size_t hostEnd = line.find(' ', timeEnd + 1);
        if (hostEnd == std::string_view::npos) continue;
        std::size_t messageAt = line.find("]: ", hostEnd);
        messageAt = messageAt == std::string_view::npos ? line.find(": ", hostEnd) : messageAt + 1;
        if (messageAt == std::string_view::npos) continue;
        std::string_view message = line.substr(messageAt + 2);
        ServiceLogEntry entry;
        entry.time = std::string(line.substr(0, timeEnd));
        if (message.starts_with("E: ")) entry.level = ServiceLogEntry::Level::Error;
        else if (message.starts_with("W: ")) entry.level = ServiceLogEntry::Level::Warning;
        if (message.starts_with("E: ") || message.starts_with("W: ") || message.starts_with("I: ")) {
            message.remove_prefix(3);
            // The console's own clock "08:00:00 " says what the journal's time says.
            if (message.size() > 9 && message[2] == ':' && message[5] == ':' && message[8] == ' ')
                message.remove_prefix(9);
        }
        entry.text = std::string(message);
        addServiceLogEntry(std::move(entry), summary);
    }
    summary.limited = summary.entries >= kServiceLogEntries;
    return summary;
}

Row serviceLogRow(const ServiceLogSummary& summary) {
    Row row{"service.log", Status::Ok, "", ""};
    row.found = summary.source + ", the last " + decimal(unsigned(kServiceLogPeriod.count())) + " hours" +
                (summary.limited ? " (its newest " + decimal(kServiceLogEntries) + " entries)" : "") + ": " +
                decimal(summary.errors) + (summary.errors == 1 ? " error, " : " errors, ") +
                decimal(summary.warnings) + (summary.warnings == 1 ? " warning" : " warnings") + " among " +
                decimal(summary.entries) + (summary.entries == 1 ? " entry" : " entries");
    if (!summary.note.empty()) row.found += " (" + summary.note + ")";
    if (summary.latestError)
        row.found += "; the latest error, at " + summary.latestError->time + ": " + summary.latestError->text;
    // The service logs every failed message; one sent without error leaves no line.
    row.found += "; the log has no line for a message sent without error, so the time of the last one is "
                 "not known from it";
    if (summary.errors > 0) {
        row.status = Status::Warning;
        row.fix = "read the entries (" + std::string(serviceLogCommand()) +
                  "); docs/operations.md, \"Where the logs go\", says what each line means and what to do";
    }
    row.members = {{"errors", jsonNumber(summary.errors)},
                   {"warnings", jsonNumber(summary.warnings)},
                   {"entries", jsonNumber(summary.entries)},
                   {"latestError", summary.latestError ? jsonText(summary.latestError->text) : "null"},
                   {"latestErrorTime", summary.latestError ? jsonText(summary.latestError->time) : "null"}};
    return row;
}

} // namespace vc::check
