#pragma once
// check/ owns valdorin-client-check, the program that tells whether this workstation works:
// each check gives rows, which it prints as a table for people or as JSON for fleet tools.
// It may use every service folder, desko/ and common/, and changes nothing on the machine
// unless an option asks for it.
//
// The result rows and their two printed forms.
#include <string>
#include <vector>

namespace vc::check {

enum class Status { Ok, Warning, Error };

// One finding: a stable id, its status, what was found and, unless ok, the fix in one line.
struct Row {
    std::string id;
    Status status = Status::Ok;
    std::string found;
    std::string fix;
};

// "ok", "warning" or "error".
const char* statusName(Status status);

// The table for people, no line longer than kTableWidth columns (counted in code points): a
// mark (✓, ! or ✗), the id, what was found, wrapped, and the fix on a line of its own. With
// colour the marks are green, yellow and red (ANSI).
inline constexpr std::size_t kTableWidth = 100;
std::string renderTable(const std::vector<Row>& rows, bool colour);

// One JSON object: {"rows":[{"id":..,"status":..,"found":..,"fix":..},...],"status":..}.
std::string renderJson(const std::vector<Row>& rows);

// The worst status of the rows (ok for none).
Status worst(const std::vector<Row>& rows);

// 0 when all rows are ok, 1 when the worst is a warning, 2 when any is an error.
int exitCode(const std::vector<Row>& rows);

// The exit code of a usage error.
inline constexpr int kUsageExitCode = 3;

} // namespace vc::check
