// Written by hand: no INI library follows these file rules (quoting, continuation, comments,
// references) to the letter.
#include "ini.hpp"

#include "ascii_text.hpp"
#include "ini_lines.hpp"
#include "platform.hpp"
#include "text_quote.hpp"

#include <map>

namespace vc {

namespace ini {

// Reads line[0], so line must not be empty. On Ok, key and rest are views into line and live only
// as long as its bytes; after another result they are not to be used.
KeyLine splitKeyLine(std::string_view line, std::string_view& key, std::string_view& rest) {
    if (line[0] == '"' || line[0] == '`') {
        // Three quotes are tested first; with a single quote as the opener, the second one would
        // close the key at once and leave it empty.
        std::string_view quote = ascii::startsWith(line, "\"\"\"") ? std::string_view("\"\"\"")
                                                                     : line.substr(0, 1);
        size_t end = line.find(quote, quote.size());
        if (end == std::string_view::npos) return KeyLine::MissingKeyQuote;
        key = line.substr(quote.size(), end - quote.size());
        std::string_view after = line.substr(end + quote.size());
        // The search starts after the closing quote, so a quoted key may hold a delimiter, and
        // text between quote and delimiter is skipped: "a=b" x = 1 gives key a=b and rest " 1".
        size_t delim = after.find_first_of("=:");
        if (delim == std::string_view::npos) return KeyLine::NoDelimiter;
        rest = after.substr(delim + 1);
        return KeyLine::Ok;
    }
    size_t delim = line.find_first_of("=:");
    if (delim == std::string_view::npos) return KeyLine::NoDelimiter;
    if (delim == 0) return KeyLine::EmptyKey;
    key = ascii::trimRight(line.substr(0, delim));
    rest = line.substr(delim + 1);
    return KeyLine::Ok;
}

std::string_view literalQuote(std::string_view value) {
    if (ascii::startsWith(value, "\"\"\"")) return "\"\"\"";
    if (ascii::startsWith(value, "`")) return "`";
    return {};
}

} // namespace ini

namespace {

using ascii::isSpace;
using ascii::startsWith;
using ascii::trimLeft;
using ascii::trimRight;
using ascii::trim;

// Hands out the file's lines: each runs up to a line feed, which is not part of it, and
// a carriage return right before the line feed is dropped.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    // A final line without a line feed is still handed out; a text that ends in one gives no extra
    // empty line.
    bool next(std::string_view& line) {
        if (pos_ >= text_.size()) return false;
        size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        line = text_.substr(pos_, end - pos_);
        pos_ = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return true;
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

using Section = std::map<std::string, std::string, std::less<>>;

// The pair of single or double quotes around a value is removed when the value holds no
// other quote of that kind.
void unquote(std::string& value) {
    if (value.size() < 2) return;
    char q = value[0];
    // The first quote found after the opening one must be the last character: "a" loses its
    // quotes, "a"b" keeps all three.
    if ((q == '"' || q == '\'') && value[value.size() - 1] == q && value.find(q, 1) == value.size() - 1) {
        value.pop_back();
        value.erase(0, 1);
    }
}

} // namespace

struct IniFile::Impl {
    std::map<std::string, Section, std::less<>> sections;

    Error parse(std::string_view bytes, std::string_view name);
    Error readValue(LineReader& lines, std::string_view keyLine, std::string_view rest,
                    std::string& value);
    const std::string* lookup(std::string_view section, std::string_view key,
                              std::string_view name) const;
    std::string expand(std::string_view section, std::string_view key, std::string value) const;
};

// Stores entries as it goes, so an error leaves the earlier ones in sections; IniFile::parse
// clears them.
Error IniFile::Impl::parse(std::string_view bytes, std::string_view name) {
    sections.clear();
    if (startsWith(bytes, "\xFF\xFE") || startsWith(bytes, "\xFE\xFF"))
        return Error(std::string(name) + " is saved as UTF-16 (Unicode); save it as UTF-8");
    // Left in place, the mark would become part of the first key or hide a leading [ or #.
    if (startsWith(bytes, "\xEF\xBB\xBF")) bytes.remove_prefix(3);

    LineReader lines(bytes);
    std::string current(kDefaultSection);
    std::string_view raw;
    while (lines.next(raw)) {
        std::string_view line = trimLeft(raw);
        if (line.empty()) continue;
        if (line[0] == '#' || line[0] == ';') continue;

        if (line[0] == '[') {
            size_t close = line.rfind(']');
            if (close == std::string_view::npos)
                return Error("unclosed section: " + std::string(trimRight(line)));
            std::string_view sectionName = line.substr(1, close - 1);
            if (sectionName.empty()) return Error("empty section name");
            current = std::string(sectionName);
            sections[current]; // a header alone makes the section exist
            continue;
        }

        std::string_view key;
        std::string_view rest;
        switch (ini::splitKeyLine(line, key, rest)) {
        case ini::KeyLine::Ok: break;
        case ini::KeyLine::MissingKeyQuote:
            return Error("missing closing key quote: " + std::string(trimRight(line)));
        case ini::KeyLine::NoDelimiter:
            return Error("key-value delimiter not found: " + std::string(trimRight(line)));
        case ini::KeyLine::EmptyKey:
            return Error("empty key name: " + std::string(trimRight(line)));
        }

        std::string value;
        // key and rest point into bytes, not into a line buffer, so they stay valid while
        // readValue takes more lines from the shared reader; parsing resumes after the last line
        // it took.
        if (Error err = readValue(lines, line, rest, value)) return err;
        // A repeated key takes the later value, and a repeated section header adds to the section
        // already there.
        sections[current].insert_or_assign(std::string(key), std::move(value));
    }
    return {};
}

Error IniFile::Impl::readValue(LineReader& lines, std::string_view keyLine, std::string_view rest,
                               std::string& value) {
    std::string_view v = trimLeft(rest);

    // Three double quotes or a back-quote: literal up to the last closing quote, possibly
    // over several lines.
    const std::string_view quote = ini::literalQuote(v);
    if (!quote.empty()) {
        std::string_view body = v.substr(quote.size());
        // Searching from the end keeps inner quotes of the same kind as part of the value; text
        // behind the last one is dropped.
        size_t pos = body.rfind(quote);
        if (pos != std::string_view::npos) {
            value = std::string(body.substr(0, pos));
            return {};
        }
        value = std::string(body);
        std::string_view last = keyLine;
        std::string_view next;
        while (lines.next(next)) {
            value.push_back('\n');
            pos = next.rfind(quote);
            if (pos != std::string_view::npos) {
                value.append(next.substr(0, pos));
                return {};
            }
            value.append(next);
            last = next;
        }
        return Error("missing closing key quote from " + quoteText(trimRight(keyLine)) + " to " +
                     quoteText(trimRight(last)));
    }

    v = trimRight(v);
    if (!v.empty() && v.back() == '\\') {
        // Continuation: each following line, trimmed, is appended while the text so far
        // ends with a backslash; an empty line or the end of the file ends the value.
        value = std::string(v);
        while (!value.empty() && value.back() == '\\') {
            value.pop_back();
            std::string_view next;
            if (!lines.next(next)) break;
            next = trim(next);
            if (next.empty()) break;
            value.append(next);
        }
    } else {
        // The cut comes before unquote, so a # or ; between ordinary quotes ends the value too;
        // literal and continued values keep these characters.
        size_t comment = v.find_first_of("#;");
        if (comment != std::string_view::npos) v = trimRight(v.substr(0, comment));
        value = std::string(v);
    }
    unquote(value);
    return {};
}

// The value a reference names: the key in the same section unless it is the key being
// read, else the key in the default section.
const std::string* IniFile::Impl::lookup(std::string_view section, std::string_view key,
                                         std::string_view name) const {
    // A key that names itself skips its own section, which lets it extend the default: with path =
    // /a in DEFAULT, path = %(path)s/b in another section reads /a/b. Within DEFAULT it resolves
    // to nothing.
    bool self = name == key;
    if (!self) {
        auto s = sections.find(section);
        if (s != sections.end()) {
            auto k = s->second.find(name);
            if (k != s->second.end()) return &k->second;
        }
    }
    if (self && section == kDefaultSection) return nullptr;
    auto d = sections.find(kDefaultSection);
    if (d == sections.end()) return nullptr;
    auto k = d->second.find(name);
    return k == d->second.end() ? nullptr : &k->second;
}

// Replaces every %(name)s reference, round after round, until none is left, one cannot be
// resolved, the rounds are used up or the text would grow too large.
std::string IniFile::Impl::expand(std::string_view section, std::string_view key,
                                  std::string value) const {
    // Each round rescans the text made by the one before, so references inside replacements are
    // resolved too. The limit ends cycles: reading a = %(b)s with b = %(c)s and c = %(b)s swaps
    // the two names until the 99th round leaves %(c)s.
    for (int round = 0; round < kMaxReferenceRounds; ++round) {
        bool found = false;
        bool unresolved = false;
        std::string out;
        size_t i = 0;
        for (;;) {
            size_t open = value.find("%(", i);
            if (open == std::string::npos) break;
            size_t close = value.find(')', open + 2);
            if (close == std::string::npos) break;
            // Not a reference: only the "%(" is copied and the scan goes on right behind it, so in
            // 5%(x) %(y)s the first part stays as text and y is still replaced.
            if (close == open + 2 || close + 1 >= value.size() || value[close + 1] != 's') {
                out.append(value, i, open + 2 - i);
                i = open + 2;
                continue;
            }
            found = true;
            out.append(value, i, open - i);
            std::string_view name = std::string_view(value).substr(open + 2, close - open - 2);
            if (const std::string* replacement = lookup(section, key, name)) {
                out.append(*replacement);
            } else {
                out.append(value, open, close + 2 - open);
                unresolved = true;
            }
            i = close + 2;
            // Gives back the text as it stood when this round began, not the half-built out, so
            // references may remain in the result. Checking after each reference also bounds
            // growth within a round.
            if (out.size() > kMaxExpandedBytes) return value;
        }
        if (!found) break;
        out.append(value, i, std::string::npos);
        if (out.size() > kMaxExpandedBytes) return value;
        value = std::move(out);
        // The other references of this round are already replaced; another round would meet the
        // same unresolvable one again.
        if (unresolved) break;
    }
    return value;
}

IniFile::IniFile() : impl_(std::make_unique<Impl>()) {}
// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it. A
// moved-from IniFile holds no Impl and must be assigned to before it is used again.
IniFile::~IniFile() = default;
IniFile::IniFile(IniFile&&) noexcept = default;
IniFile& IniFile::operator=(IniFile&&) noexcept = default;

Error IniFile::load(const std::string& path) {
    std::string bytes;
    if (Error err = platform::readFile(path, bytes)) {
        // Settings from an earlier load do not survive a failed read.
        impl_->sections.clear();
        return err;
    }
    return parse(bytes, path);
}

Error IniFile::parse(std::string_view bytes, std::string_view name) {
    Error err = impl_->parse(bytes, name);
    if (err) impl_->sections.clear();
    return err;
}

// Values are stored raw and expanded at each call. A key missing from section gives nothing even
// if DEFAULT has it; the default section is a fallback for references only.
std::optional<std::string> IniFile::value(const std::string& section, const std::string& key) const {
    auto s = impl_->sections.find(section);
    if (s == impl_->sections.end()) return std::nullopt;
    auto k = s->second.find(key);
    if (k == s->second.end()) return std::nullopt;
    return impl_->expand(section, key, k->second);
}

std::vector<IniFile::SectionNames> IniFile::names() const {
    std::vector<SectionNames> out;
    for (const auto& [name, keys] : impl_->sections) {
        SectionNames& entry = out.emplace_back();
        entry.section = name;
        for (const auto& key : keys) entry.keys.push_back(key.first);
    }
    return out;
}

// The match is exact: Y, tRUE or a text with a space around it gives no value, which a caller must
// tell apart from false.
std::optional<bool> parseIniBool(std::string_view text) {
    static constexpr std::string_view yes[] = {"1", "t", "T", "y", "true", "True", "TRUE",
                                               "yes", "Yes", "YES", "on", "On", "ON"};
    static constexpr std::string_view no[] = {"0", "f", "F", "n", "false", "False", "FALSE",
                                              "no", "No", "NO", "off", "Off", "OFF"};
    for (std::string_view t : yes)
        if (text == t) return true;
    for (std::string_view t : no)
        if (text == t) return false;
    return std::nullopt;
}

} // namespace vc
