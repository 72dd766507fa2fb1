// What the service would read differently from what the file's author meant: serverURL's parts
// it drops, values cut at an inline comment, the example values still in place.
#include "checks.hpp"

#include "ascii_text.hpp"
#include "ini.hpp"
#include "ini_lines.hpp"

#include <algorithm>

namespace vc::check {

// Joins the dropped parts into a phrase: three of them read "the path /a, the query ?b and the
// fragment #c", two are joined by "and" alone. The result is empty when nothing is dropped, and
// checkServerURLParts takes that as "no finding".
std::string droppedServerURLParts(const UrlReference& url) {
    std::vector<std::string> parts;
    if (!url.userinfo.empty()) parts.push_back("the user information");
    // A lone "/" names no path of its own, so nothing is lost when it goes.
    if (!url.path.empty() && url.path != "/") parts.push_back("the path " + url.path);
    if (!url.query.empty()) parts.push_back("the query ?" + url.query);
    if (!url.fragment.empty()) parts.push_back("the fragment #" + url.fragment);
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return out;
}

// Walks the raw text rather than the parsed values, because the parsed ones have already lost what
// followed the comment sign. It has to follow the same line rules as the ini reader; where the two
// differ, a warning would name a value the service did not cut.
std::vector<CutValue> cutValues(std::string_view text) {
    // The byte order mark would otherwise stick to the first line, and a "[global]" there would
    // not be seen as a section.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<CutValue> out;
    std::string section(IniFile::kDefaultSection);
    std::size_t pos = 0;
    auto nextLine = [&](std::string_view& line) {
        if (pos >= text.size()) return false;
        // Without a final newline find gives npos, and min turns that into the end of the text.
        // `pos` may then stand one past the end, which the test at the top allows for.
        std::size_t end = std::min(text.find('\n', pos), text.size());
        line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return true;
    };
    std::string_view raw;
    while (nextLine(raw)) {
        std::string_view line = ascii::trimLeft(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // A heading without "]" leaves the previous section in force.
            std::size_t close = line.rfind(']');
            if (close != std::string_view::npos) section = std::string(line.substr(1, close - 1));
            continue;
        }
        std::string_view key, rest;
        if (ini::splitKeyLine(line, key, rest) != ini::KeyLine::Ok) continue;
        std::string_view value = ascii::trimLeft(rest);
        // The erasure comes before the value is looked at, so a later line with a quoted or
        // continued value also clears the cut recorded for an earlier line of the same key.
        auto same = [&](const CutValue& c) { return c.section == section && c.key == key; };
        // A later line of the key replaces what an earlier one gave.
        out.erase(std::remove_if(out.begin(), out.end(), same), out.end());
        if (std::string_view quote = ini::literalQuote(value); !quote.empty()) {
            // Taken literally, possibly over the following lines up to the closing quote.
            if (value.substr(quote.size()).find(quote) != std::string_view::npos) continue;
            // The lines of the literal are consumed here so that text inside it is not taken for
            // keys or sections. A quote that is never closed consumes the rest of the file.
            std::string_view next;
            while (nextLine(next) && next.find(quote) == std::string_view::npos) {
            }
            continue;
        }
        // Trimmed before the test, so a backslash followed by blanks still counts as a
        // continuation.
        value = ascii::trimRight(value);
        if (!value.empty() && value.back() == '\\') {
            // Continued over the following lines, which keep their "#" and ";".
            std::string_view next;
            // The first line without a trailing backslash is consumed as well, since it is the
            // last piece of the value; an empty line also ends it.
            bool more = true;
            while (more && nextLine(next)) {
                next = ascii::trim(next);
                more = !next.empty() && next.back() == '\\';
            }
            continue;
        }
        // `value` still holds the comment here. For "port = COM3 ; scanner" the entry keeps "COM3
        // ; scanner" as written, while the service's own value is "COM3".
        if (value.find_first_of("#;") != std::string_view::npos)
            out.push_back({section, std::string(key), std::string(ascii::trimRight(line)), std::string(value)});
    }
    return out;
}

// Sets the value the service ended up with against the text written in the file. An empty value
// beside a cut means that the comment sign came first, as in "key = #abc".
void checkReading(const ConfigSetting& setting, const Config& conf, const std::vector<CutValue>& cuts, Row& row) {
    const std::string value = settingText(conf, setting);
    for (const CutValue& cut : cuts) {
        if (cut.section != setting.section || cut.key != setting.key) continue;
        addFinding(row, Status::Warning,
                   "the line `" + cut.line + "` gives " + (value.empty() ? "no value" : "\"" + value + "\"") +
                       ": the service cuts a value at the first \"#\" or \";\" (an inline comment)",
                   "if \"#\" or \";\" belongs to the value, write it in back-quotes: " + setting.key + " = `" +
                       cut.written + "` (and a comment on a line of its own)");
    }
    if (setting.section != "global") return;
    if ((setting.key == "serverURL" && value == kExampleServerURL) ||
        (setting.key == "clientID" && value == kExampleClientID)) {
        // The condition above admits two keys only, so "not serverURL" means clientID in both
        // texts below.
        const bool url = setting.key == "serverURL";
        addFinding(row, Status::Warning,
                   "still the example value (config.example.ini's): " +
                       std::string(url ? "the service posts to this machine itself, not to the server"
                                       : "every desk that keeps it posts as the same desk") +
                       "; " + exampleValueEffect(),
                   std::string(url ? "set serverURL to the server's address"
                                   : "set clientID to this workstation's name as the server knows it") +
                       ", then " + startAfterSettingText());
    }
}

} // namespace vc::check
