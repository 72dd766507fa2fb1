// Written by hand: the line structure followed here is that of the configuration reader
// (ini.cpp), which no INI library shares; the reader itself checks every result.
#include "config_edit.hpp"

#include "ascii_text.hpp"
#include "certificate_form.hpp"
#include "config.hpp"
#include "endpoint.hpp"
#include "ini.hpp"
#include "ini_lines.hpp"
#include "serial_port_name.hpp"

#include <optional>

namespace vc::setup {

namespace {

using ascii::isSpace;
using ascii::startsWith;
using ascii::startsWithNoCase;
using ascii::trimLeft;
using ascii::trimRight;

// One physical line: its bytes with the line end, and the content without it.
struct Line {
    std::string_view raw;
    std::string_view content;
};

std::vector<Line> splitLines(std::string_view text) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        size_t next = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view content = text.substr(pos, (end == std::string_view::npos ? text.size() : end) - pos);
        if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
        lines.push_back({text.substr(pos, next - pos), content});
        pos = next;
    }
    return lines;
}

// A key line of the section and the lines its value spans: [first, last].
struct Entry {
    std::string key;
    size_t first;
    size_t last;
};

struct Layout {
    std::vector<Entry> entries;     // keys of the section, in file order
    std::optional<size_t> header;   // the section's first header line
};

// The index of the last line of the value that starts on line i (rest: the text after the
// delimiter), following the reader: quoted values up to their closing quote, continuation
// lines while the value ends with a backslash.
size_t valueEnd(const std::vector<Line>& lines, size_t i, std::string_view rest) {
    std::string_view v = trimLeft(rest);
    const std::string_view quote = ini::literalQuote(v);
    if (!quote.empty()) {
        if (v.substr(quote.size()).rfind(quote) != std::string_view::npos) return i;
        size_t j = i + 1;
        while (j < lines.size() && lines[j].content.rfind(quote) == std::string_view::npos) ++j;
        return j < lines.size() ? j : lines.size() - 1;
    }
    size_t last = i;
    v = trimRight(v);
    while (!v.empty() && v.back() == '\\' && last + 1 < lines.size()) {
        std::string_view next = trimRight(trimLeft(lines[last + 1].content));
        if (next.empty()) break;
        ++last;
        v = next;
    }
    return last;
}

Layout layoutOf(const std::vector<Line>& lines, std::string_view section) {
    Layout layout;
    std::string current(IniFile::kDefaultSection);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i].content;
        if (i == 0 && startsWith(line, "\xEF\xBB\xBF")) line.remove_prefix(3); // byte-order mark
        line = trimLeft(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.rfind(']');
            current = std::string(line.substr(1, close == std::string_view::npos ? 0 : close - 1));
            if (current == section && !layout.header) layout.header = i;
            continue;
        }
        std::string_view key;
        std::string_view rest;
        if (ini::splitKeyLine(line, key, rest) != ini::KeyLine::Ok) continue; // the reader refuses it
        size_t last = valueEnd(lines, i, rest);
        if (current == section) layout.entries.push_back({std::string(key), i, last});
        i = last;
    }
    return layout;
}

// The text with the lines [first, last] replaced by `replacement` (an insertion when
// first == last + 1).
std::string spliceLines(const std::vector<Line>& lines, size_t first, size_t last, std::string_view replacement) {
    std::string out;
    for (size_t i = 0; i < first; ++i) out.append(lines[i].raw);
    out.append(replacement);
    for (size_t i = last + 1; i < lines.size(); ++i) out.append(lines[i].raw);
    return out;
}

// Sets one key with the value written as `written`.
std::string setOne(std::string_view text, std::string_view section, const std::string& key,
                   const std::string& written) {
    std::string_view eol = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    std::string line = key + " = " + written + std::string(eol);
    std::vector<Line> lines = splitLines(text);
    Layout layout = layoutOf(lines, section);

    const Entry* found = nullptr;
    for (const Entry& e : layout.entries)
        if (e.key == key) found = &e;
    if (found) {
        // The replaced value's own line end is kept (none on a last line without one).
        std::string_view lastRaw = lines[found->last].raw;
        std::string_view lastEnd = lastRaw.substr(lines[found->last].content.size());
        return spliceLines(lines, found->first, found->last, key + " = " + written + std::string(lastEnd));
    }
    if (layout.header) {
        size_t h = *layout.header;
        // A header on the last line without a line end gets one before the new key.
        bool headerEnded = lines[h].raw.size() > lines[h].content.size();
        return spliceLines(lines, h + 1, h, headerEnded ? line : std::string(eol) + line);
    }
    std::string out(text);
    if (!out.empty() && out.back() != '\n') out.append(eol);
    out.append("[" + std::string(section) + "]").append(eol).append(line);
    return out;
}

bool hasControl(std::string_view value) {
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

} // namespace

Error applyChanges(std::string_view text, const std::vector<Change>& changes, std::string& out) {
    IniFile before;
    if (Error err = before.parse(text)) return Error("it cannot be read: " + err.message());

    std::string current(text);
    for (const Change& c : changes) {
        // Plain first; back-quotes keep comment characters, quotes and outer blanks.
        const std::string forms[] = {c.value, "`" + c.value + "`"};
        bool done = false;
        for (const std::string& written : forms) {
            std::string candidate = setOne(current, c.section, c.key, written);
            IniFile after;
            if (after.parse(candidate)) continue;
            if (after.value(c.section, c.key) != c.value) continue;
            current = std::move(candidate);
            done = true;
            break;
        }
        if (!done) return Error(c.key + " cannot be written so that it reads back unchanged: " + c.value);
    }
    out = std::move(current);
    return {};
}

Error setValues(std::string_view text, std::string_view section, const std::vector<Setting>& settings,
                std::string& out) {
    std::vector<Change> changes;
    for (const Setting& s : settings) changes.push_back({std::string(section), s.key, s.value});
    return applyChanges(text, changes, out);
}

Error checkServerURL(std::string_view value) {
    constexpr const char* kExample = "for example https://valdorin.example.org:8443";
    // First the service's own rule at start, or it does not start.
    ServerAddress server;
    if (Error err = readServerURL(value, server))
        return Error("The server address (serverURL) is not one the service can start with (" + err.message() +
                     "); give http:// or https://, the server's name and, if needed, a port, " + kExample);
    const UrlReference& url = server.parts;
    // Then what it posts to: an opaque "http:name" forms "http://" with no server.
    if (server.scheme == EndpointScheme::Unsupported || !url.opaque.empty())
        return Error("The server address (serverURL) must begin with http:// or https://, " + std::string(kExample) +
                     "; given: \"" + std::string(value) + "\"");
    if (url.host.empty())
        return Error("The server address (serverURL) names no server after " + url.scheme + "://, " + kExample);
    if (hasControl(value) || value.find(' ') != std::string_view::npos)
        return Error("The server address (serverURL) must not contain blanks or control characters");
    return {};
}

Error checkClientCertificate(std::string_view value) {
    if (value.empty()) return {};
    if (Error err = checkMachineStoreForm(value))
        return Error("The client certificate (clientCertificate) is not a certificate of the machine's store: " +
                     err.message() + "; or nothing for none; given: \"" + std::string(value) + "\"");
    return {};
}

Error checkClientID(std::string_view value) {
    if (trimLeft(value).empty()) return Error("The workstation id (clientID) is empty");
    if (hasControl(value)) return Error("The workstation id (clientID) must not contain control characters");
    return {};
}

Error checkPort(std::string_view value, std::string_view what) {
    constexpr size_t kMaxPortName = 100;
    auto refuse = [&](std::string_view why) {
        return Error("The " + std::string(what) + " " + std::string(why) +
                     "; give COMn (for example COM3) or a device name of letters, digits and . _ - / \\, "
                     "or nothing to turn the device off; given: \"" + std::string(value) + "\"");
    };
    if (value.size() > kMaxPortName) return refuse("is longer than 100 characters");
    if (startsWithNoCase(value, "com") && value.size() > 3 &&
        value.substr(3).find_first_not_of("0123456789") == std::string_view::npos) {
        if (value[3] == '0') return refuse("is not a port number from 1 up");
        return {};
    }
    for (char c : value) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '_' || c == '-' || c == '/' || c == '\\';
        if (!plain) return refuse("contains a character that a port name cannot have");
    }
    // A backslash at the end would join the next line of config.ini to the value.
    if (value.back() == '\\') return refuse("ends with a backslash");
    // The service's own rule for this platform (on Windows: serial ports only).
    if (Error err = checkSerialPortName(value)) return Error("The " + std::string(what) + " " + err.message());
    return {};
}

const std::vector<InstallerKey>& installerKeys() {
    static const std::vector<InstallerKey> keys = [] {
        std::vector<InstallerKey> out;
        for (const ConfigSetting& s : configSettings()) {
            if (s.installerName.empty()) continue;
            std::string variable = "VC_SETUP_";
            for (char c : s.installerName) variable += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
            out.push_back({s.installerName, variable});
        }
        return out;
    }();
    return keys;
}

namespace {

Error boolChange(std::string_view value, std::string_view what, const std::string& section, const std::string& key,
                 std::vector<Change>& changes) {
    std::optional<bool> b = parseIniBool(value);
    if (!b)
        return Error("The " + std::string(what) + " must be true or false (also 1/0, yes/no, on/off); given: \"" +
                     std::string(value) + "\"");
    changes.push_back({section, key, *b ? "true" : "false"});
    return {};
}

Error portChanges(std::string_view value, std::string_view what, const std::string& section, const std::string& key,
                  std::vector<Change>& changes) {
    const ConfigSetting* enabled = findSetting(section, "enabled");
    if (!enabled) return Error("Unknown setting " + section + " enabled");
    if (value.empty()) {
        changes.push_back({section, enabled->key, "false"});
        return {};
    }
    if (Error err = checkPort(value, what)) return err;
    changes.push_back({section, key, std::string(value)});
    changes.push_back({section, enabled->key, "true"});
    return {};
}

// How the installer's messages name each of its keys.
std::string_view installerWords(std::string_view name) {
    if (name == "checkCertificate") return "certificate check (checkCertificate)";
    if (name == "desko") return "document reader setting (desko)";
    if (name == "codeReaderPort") return "scanner's port (codeReaderPort)";
    if (name == "irtempPort") return "thermometer's port (irtempPort)";
    return name;
}

} // namespace

Error installerChanges(std::string_view name, std::string_view value, std::vector<Change>& changes) {
    const ConfigSetting* setting = nullptr;
    for (const ConfigSetting& s : configSettings())
        if (!s.installerName.empty() && s.installerName == name) setting = &s;
    if (!setting) return Error("Unknown setting " + std::string(name));
    switch (setting->kind) {
    case SettingKind::Text:
        if (Error err = setting->key == "serverURL"           ? checkServerURL(value)
                        : setting->key == "clientCertificate" ? checkClientCertificate(value)
                                                              : checkClientID(value))
            return err;
        changes.push_back({setting->section, setting->key, std::string(value)});
        return {};
    case SettingKind::Flag:
        return boolChange(value, installerWords(name), setting->section, setting->key, changes);
    case SettingKind::Port:
        return portChanges(value, installerWords(name), setting->section, setting->key, changes);
    }
    return Error("Unknown setting " + std::string(name));
}

} // namespace vc::setup
