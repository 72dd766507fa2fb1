#pragma once
// check/ owns valdorin-client-check, the program that tells whether this workstation works:
// each check gives rows, which it prints as a table for people or as JSON for fleet tools.
// It may use every service folder, desko/ and common/, and changes nothing on the machine
// unless an option asks for it.
//
// The result rows and their two printed forms.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vc::check {

// Skipped: the row could not run (or was not asked for); found says why. It counts as ok for
// the worst status and the exit code. The order is the order of severity.
enum class Status { Skipped, Ok, Warning, Error };

// One finding: a stable id, its status, what was found and, for a warning or an error, the fix
// in one line. Every run gives the same ids in the same order. members are the values the row
// measured or read, for fleet tools, each a name and its value already in JSON form (written
// after "fix" in this order; the text says the same for people).
struct Row {
    std::string id;
    Status status = Status::Ok;
    std::string found;
    std::string fix;
    std::vector<std::pair<std::string, std::string>> members{};
};

// Adds one more finding to a row: the worse status counts, the texts are joined with "; ".
void addFinding(Row& row, Status status, const std::string& found, const std::string& fix);

// A JSON string and a JSON number, for members.
std::string jsonText(std::string_view text);
std::string jsonNumber(long long value);

// "skipped", "ok", "warning" or "error".
const char* statusName(Status status);

// The version of the JSON object's form: it grows when a member changes meaning or goes away
// (new members and rows do not change it).
inline constexpr int kJsonSchemaVersion = 1;

// What the JSON object says besides the rows.
struct RunInfo {
    std::string version;                 // the program's version
    std::optional<std::string> clientId; // the clientID the service would send; none without a readable file
    std::optional<std::string> endpoint; // where the service would post; none when it posts nowhere
    std::string host;                    // this machine's name
    std::string time;                    // when the check ran, RFC 3339 in UTC
    // Further members, each a name and its value already in JSON form, written in this order
    // after the ones above.
    std::vector<std::pair<std::string, std::string>> extra;
};

// The warning rows whose id is in ids become ok, their found text starting with "accepted: "
// and their fix dropped. An error stays an error (its found text says it cannot be accepted);
// other rows do not change.
void acceptWarnings(std::vector<Row>& rows, const std::vector<std::string>& ids);

// The ids of a comma-separated -accept value; blanks around ids are dropped, empty ids too.
std::vector<std::string> splitIds(const std::string& text);

// Whether text can be a row id at all: letters, digits and ".", "_", "-", starting with a letter.
// An -accept value with another id is a usage error; a well-formed id that no row of this run has
// (another platform's row, a later version's) is only named.
bool wellFormedId(std::string_view text);

// The ids of `ids` that are not in `known`, in their order.
std::vector<std::string> unknownIds(const std::vector<std::string>& ids, const std::vector<std::string>& known);

// The table for people, no line longer than kTableWidth columns (counted in code points): a
// mark (✓, ! or ✗; - for a skipped row), the id, what was found, wrapped, and the fix on a line
// of its own. With colour the marks are green, yellow and red (ANSI); a skipped row's is plain.
inline constexpr std::size_t kTableWidth = 100;
std::string renderTable(const std::vector<Row>& rows, bool colour);

// One JSON object, ASCII only (every other character as \uXXXX, so that any code page reads
// it): {"schemaVersion":kJsonSchemaVersion,"version":..,"clientId":..|null,"endpoint":..|null,
// "host":..,"time":..,<extra>,"rows":[{"id":..,"status":..,"found":..,"fix":..,<members>},...],
// "status":..}.
std::string renderJson(const RunInfo& info, const std::vector<Row>& rows);

// The same text with every character outside ASCII of a JSON text written as \uXXXX (a
// surrogate pair above U+FFFF); a byte that begins no valid UTF-8 sequence becomes \ufffd.
std::string asciiJson(std::string_view json);

// The worst status of the rows (ok for none; skipped rows count as ok).
Status worst(const std::vector<Row>& rows);

// 0 when all rows are ok or skipped, 1 when the worst is a warning, 2 when any is an error.
int exitCode(const std::vector<Row>& rows);

// The exit code of a usage error.
inline constexpr int kUsageExitCode = 3;

} // namespace vc::check
