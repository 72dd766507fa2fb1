#include "rows.hpp"

#include "built_with.hpp"
#include "json.hpp"

#include <algorithm>

namespace vc::check {

namespace {

constexpr std::size_t kIdWidth = 32; // the id column, its blank included
constexpr std::size_t kIndent = 2 + kIdWidth;

// Code points in UTF-8 text: every byte that does not continue a sequence.
std::size_t columns(std::string_view text) {
    return std::size_t(std::count_if(text.begin(), text.end(),
                                     [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Appends text wrapped at blanks so no line passes kTableWidth; the first line continues what is
// already on the current line (at column `at`), later lines start with `kIndent` blanks. A word
// longer than a line is cut.
void appendWrapped(std::string& out, std::string_view text, std::size_t at) {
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
            if (column + need > kTableWidth && !lineEmpty) {
                out += '\n';
                out.append(kIndent, ' ');
                column = kIndent;
                lineEmpty = true;
                continue;
            }
            std::string_view piece = word;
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
    case Status::Ok: return "ok";
    case Status::Warning: return "warning";
    case Status::Error: return "error";
    }
    return "error";
}

std::string renderTable(const std::vector<Row>& rows, bool colour) {
    std::string out;
    for (const Row& row : rows) {
        const char* mark = row.status == Status::Ok ? "\u2713" : row.status == Status::Warning ? "!" : "\u2717";
        const char* on = row.status == Status::Ok ? "\x1b[32m" : row.status == Status::Warning ? "\x1b[33m" : "\x1b[31m";
        if (colour) out += on;
        out += mark;
        if (colour) out += "\x1b[0m";
        out += ' ';
        std::string id = row.id;
        out += id;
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

std::string renderJson(const std::vector<Row>& rows) {
    std::string out = "{\"rows\":[";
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
        out += '}';
    }
    out += "],\"status\":";
    json::appendString(out, statusName(worst(rows)));
    out += ",\"builtWith\":" + builtWithJson();
    out += "}\n";
    return out;
}

Status worst(const std::vector<Row>& rows) {
    Status w = Status::Ok;
    for (const Row& row : rows)
        if (int(row.status) > int(w)) w = row.status;
    return w;
}

int exitCode(const std::vector<Row>& rows) {
    switch (worst(rows)) {
    case Status::Ok: return 0;
    case Status::Warning: return 1;
    case Status::Error: return 2;
    }
    return 2;
}

} // namespace vc::check
