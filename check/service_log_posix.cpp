/*
 * Runs journalctl through a pipe, reads its output up to a byte limit and adds one service.log
 * row, made from summarizeJournal's counts or saying why there are none.
 */
#include "checks.hpp"

#include <cstdio>
#include <sys/wait.h>

namespace vc::check {

// Text for the administrator, shown in serviceLogRow's fix; checkServiceLog builds its own
// command.
const char* serviceLogCommand() { return "journalctl -u valdorin-client --since -24h"; }

void checkServiceLog(const ServiceFindings&, std::vector<Row>& rows) {
    // The unit's entries of the period, the newest kServiceLogEntries at most, read up to
    // kServiceLogBytes; also without a unit, whose journal may still hold its last entries.
    const std::string command = std::string("journalctl -u ") + kServiceUnit + " --since=-" +
                                decimal(unsigned(kServiceLogPeriod.count())) + "h -n " + decimal(kServiceLogEntries) +
                                " --no-pager -o short-iso 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        rows.push_back({"service.log", Status::Skipped, "not checked: journalctl cannot be started", ""});
        return;
    }
    std::string out;
    char buffer[4096];
    bool cut = false;
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        // The block that would pass the limit is dropped whole.
        if (out.size() + n > kServiceLogBytes) {
            cut = true;
            break;
        }
        out.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    // popen starts a shell, so a missing journalctl shows as the shell's exit status 127, not as a
    // null pipe. After a cut the status is not judged: closing the pipe early can itself end
    // journalctl.
    if (!cut && WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        rows.push_back({"service.log", Status::Skipped,
                        "not checked: no journal to read on this machine (journalctl not found)", ""});
        return;
    }
    // Drops the half line at the end: "a\nb\nc" becomes "a\nb\n".
    if (cut) out.resize(out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);
    std::string why;
    std::optional<ServiceLogSummary> summary = summarizeJournal(out, why);
    if (!summary) {
        rows.push_back({"service.log", Status::Skipped, "not checked: the journal cannot be read: " + why, ""});
        return;
    }
    // Tested after the summary, whose reason is more exact.
    if (!cut && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        const std::string first = out.substr(0, out.find('\n'));
        rows.push_back({"service.log", Status::Skipped,
                        "not checked: journalctl failed" + (first.empty() ? std::string() : ": " + first), ""});
        return;
    }
    summary->limited = summary->limited || cut;
    rows.push_back(serviceLogRow(*summary));
}

} // namespace vc::check
