/*
 * Turns the rows of a run into a table or a JSON object and works out the status and exit code of
 * the whole. Rows are changed before that, by addFinding while a check gathers results and by
 * acceptWarnings for ids the user named. Both printed forms read the same rows, and the JSON
 * status and the exit code both come from worst. Much of this relies on the numeric order of
 * Status, from Skipped up to Error.
 */
#include "rows.hpp"

#include "json.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace vc::check {

namespace {

constexpr std::size_t kIdWidth = 32; // the id column, its blank included
// The mark and its blank take 2 columns and the id 32, so found texts and fixes start at column
// 34.
constexpr std::size_t kIndent = 2 + kIdWidth;

// Code points in UTF-8 text: every byte that does not continue a sequence.
std::size_t columns(std::string_view text) {
    // Continuation bytes have 10 as their top two bits, and all others are counted. The tick is
    // three bytes but one column.
    return std::size_t(std::count_if(text.begin(), text.end(),
                                     [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Appends text wrapped at blanks so no line passes kTableWidth; the first line continues what is
// already on the current line (at column `at`), later lines start with `kIndent` blanks. A word
// longer than a line is cut.
void appendWrapped(std::string& out, std::string_view text, std::size_t at) {
    // 100 - 34 leaves 66 columns for text on each line.
    const std::size_t room = kTableWidth - kIndent;
    std::size_t column = at;
    bool lineEmpty = true;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find(' ', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view word = text.substr(pos, end - pos);
        pos = end + 1;
        if (word.empty()) continue;
        while (!word.empty()) {
            std::size_t need = columns(word) + (lineEmpty ? 0 : 1);
            // Starts a new line and tries the same word again. lineEmpty is then true, so this
            // branch cannot be taken twice in a row and the loop moves on.
            if (column + need > kTableWidth && !lineEmpty) {
                out += '\n';
                out.append(kIndent, ' ');
                column = kIndent;
                lineEmpty = true;
                continue;
            }
            std::string_view piece = word;
            // Reached only on an empty line, since so long a word never fits behind another. A
            // word of 150 code points becomes pieces of 66, 66 and 18, each on its own line.
            if (columns(word) > room) { // cut at a code point boundary
                std::size_t n = 0, cut = 0;
                while (cut < word.size() && n < room) {
                    ++cut;
                    while (cut < word.size() && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80) ++cut;
                    ++n;
                }
                piece = word.substr(0, cut);
            }
            if (!lineEmpty) out += ' ';
            out += piece;
            column += columns(piece) + (lineEmpty ? 0 : 1);
            lineEmpty = false;
            word.remove_prefix(piece.size());
        }
    }
}

} // namespace

const char* statusName(Status status) {
    switch (status) {
    case Status::Skipped: return "skipped";
    case Status::Ok: return "ok";
    case Status::Warning: return "warning";
    case Status::Error: return "error";
    }
    // For a value outside the enum: unknown counts as an error, as in exitCode.
    return "error";
}

std::string renderTable(const std::vector<Row>& rows, bool colour) {
    std::string out;
    for (const Row& row : rows) {
        const char* mark = row.status == Status::Ok        ? "\u2713"
                           : row.status == Status::Warning ? "!"
                           : row.status == Status::Error   ? "\u2717"
                                                           : "-";
        const char* on = row.status == Status::Ok ? "\x1b[32m" : row.status == Status::Warning ? "\x1b[33m" : "\x1b[31m";
        // A skipped row would get red from the line above, so it is left out here.
        const bool paint = colour && row.status != Status::Skipped;
        if (paint) out += on;
        out += mark;
        if (paint) out += "\x1b[0m";
        out += ' ';
        std::string id = row.id;
        out += id;
        // Counts the mark and its blank as 2 and leaves out the colour codes, which take no room
        // on the screen. "eventlog" ends at column 10 and gets 24 blanks. An id of 32 columns or
        // more fills its field, and its text starts on the next line.
        std::size_t at = 2 + columns(id);
        if (at < kIndent) {
            out.append(kIndent - at, ' ');
            at = kIndent;
        } else {
            out += '\n';
            out.append(kIndent, ' ');
            at = kIndent;
        }
        appendWrapped(out, row.found, at);
        out += '\n';
        if (!row.fix.empty()) {
            out.append(kIndent, ' ');
            appendWrapped(out, "fix: " + row.fix, kIndent);
            out += '\n';
        }
    }
    return out;
}

namespace {

// Keeps a missing value apart from an empty one: null against "".
void appendOptional(std::string& out, const std::optional<std::string>& text) {
    if (text) json::appendString(out, *text);
    else out += "null";
}

void appendHex4(std::string& out, unsigned unit) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(unit >> shift) & 0xF];
}

} // namespace

std::string asciiJson(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size();) {
        if (static_cast<unsigned char>(json[i]) < 0x80) {
            out += json[i++];
            continue;
        }
        unsigned codePoint = 0;
        std::size_t length = utf8::sequence(json, i, codePoint);
        if (length == 0) {
            appendHex4(out, 0xFFFD);
            // Passes over one byte only, so that a valid sequence right after the bad byte is
            // still read.
            ++i;
            continue;
        }
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            appendHex4(out, 0xD800 + (codePoint >> 10));
            appendHex4(out, 0xDC00 + (codePoint & 0x3FF));
        } else {
            appendHex4(out, codePoint);
        }
        i += length;
    }
    return out;
}

void acceptWarnings(std::vector<Row>& rows, const std::vector<std::string>& ids) {
    for (Row& row : rows) {
        if (std::find(ids.begin(), ids.end(), row.id) == ids.end()) continue;
        if (row.status == Status::Warning) {
            row.status = Status::Ok;
            row.found = "accepted: " + row.found;
            row.fix.clear();
        } else if (row.status == Status::Error) {
            // The status stays, and the note tells the user why naming the id had no effect.
            row.found += " (named by -accept, but an error cannot be accepted)";
        }
    }
}

std::vector<std::string> splitIds(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        // Without a further comma find gives npos, which min turns into the end of the text, so
        // the last id is handled like the others. " a,,b " gives a and b.
        std::size_t end = std::min(text.find(',', pos), text.size());
        std::string id = text.substr(pos, end - pos);
        id.erase(0, id.find_first_not_of(' '));
        // For an id of blanks alone nothing is found, and npos + 1 wraps to 0, which leaves it
        // empty to be dropped below.
        id.erase(id.find_last_not_of(' ') + 1);
        if (!id.empty()) out.push_back(id);
        pos = end + 1;
    }
    return out;
}

bool wellFormedId(std::string_view text) {
    // The cast is needed because isalpha is undefined for negative values, which a plain char
    // outside ASCII may have.
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
    });
}

std::vector<std::string> unknownIds(const std::vector<std::string>& ids, const std::vector<std::string>& known) {
    std::vector<std::string> out;
    for (const std::string& id : ids)
        if (std::find(known.begin(), known.end(), id) == known.end()) out.push_back(id);
    return out;
}

void addFinding(Row& row, Status status, const std::string& found, const std::string& fix) {
    // The status only rises: an ok finding added to a warning leaves the warning, while its text
    // is still joined on.
    if (int(status) > int(row.status)) row.status = status;
    if (!found.empty()) row.found += (row.found.empty() ? "" : "; ") + found;
    if (!fix.empty()) row.fix += (row.fix.empty() ? "" : "; ") + fix;
}

std::string jsonText(std::string_view text) {
    std::string out;
    json::appendString(out, std::string(text));
    return out;
}

std::string jsonNumber(long long value) {
    // The longest value, the lowest long long, takes 20 characters with its sign.
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, ec == std::errc() ? end : digits);
}

std::string renderJson(const RunInfo& info, const std::vector<Row>& rows) {
    std::string out = "{\"schemaVersion\":" + jsonNumber(kJsonSchemaVersion) + ",\"version\":";
    json::appendString(out, info.version);
    out += ",\"clientId\":";
    appendOptional(out, info.clientId);
    out += ",\"endpoint\":";
    appendOptional(out, info.endpoint);
    out += ",\"host\":";
    json::appendString(out, info.host);
    out += ",\"time\":";
    json::appendString(out, info.time);
    for (const auto& [name, value] : info.extra) {
        out += ',';
        json::appendString(out, name);
        out += ':';
        // Written as it is, without quoting, so whoever fills extra or a row's members must supply
        // valid JSON, for example from jsonText or jsonNumber.
        out += value;
    }
    out += ",\"rows\":[";
    bool first = true;
    for (const Row& row : rows) {
        if (!first) out += ',';
        first = false;
        out += "{\"id\":";
        json::appendString(out, row.id);
        out += ",\"status\":";
        json::appendString(out, statusName(row.status));
        out += ",\"found\":";
        json::appendString(out, row.found);
        out += ",\"fix\":";
        json::appendString(out, row.fix);
        for (const auto& [name, value] : row.members) {
            out += ',';
            json::appendString(out, name);
            out += ':';
            out += value;
        }
        out += '}';
    }
    out += "],\"status\":";
    json::appendString(out, statusName(worst(rows)));
    out += "}\n";
    // Done last and over the whole object, so ids, texts and ready-made members all come out as
    // ASCII.
    return asciiJson(out);
}

Status worst(const std::vector<Row>& rows) {
    // Starting at Ok means that a run with no rows, or with skipped ones only, is ok and never
    // "skipped".
    Status w = Status::Ok;
    for (const Row& row : rows)
        if (int(row.status) > int(w)) w = row.status;
    return w;
}

int exitCode(const std::vector<Row>& rows) {
    switch (worst(rows)) {
    case Status::Skipped:
    case Status::Ok: return 0;
    case Status::Warning: return 1;
    case Status::Error: return 2;
    }
    // A status outside the enum must not look like success to a script, so it ends as a failed
    // check.
    return 2;
}

} // namespace vc::check
