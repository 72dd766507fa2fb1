/*
 * Works out from text alone which configuration file a service reads. applyUnitText takes unit
 * files one after another and keeps the settings in force, passing the command to splitExecStart;
 * the resulting words go to configOfCommandLine, which turns them into an absolute path. Finding
 * and reading the unit files is left to the caller, who also has to supply them in the right
 * order, because a later text overrides an earlier one.
 */
#include "config_source.hpp"

#include "cmdline.hpp"

namespace vc::check {

std::optional<std::string> configOfCommandLine(const std::vector<std::string>& commandLine) {
    if (commandLine.empty() || commandLine.front().empty()) return std::nullopt;
    const std::string& program = commandLine.front();
    // The service's own options: whatever it would refuse, it would not run with.
    FlagSet flags(program);
    // The default makes a command line without -config resolve to config.ini beside the program,
    // through the same steps as a relative value.
    flags.addString("config", "config.ini", "");
    // Its value is not used; it is declared so that a command line carrying -service is not
    // refused as unknown.
    flags.addString("service", "", "");
    FlagSet::Result parsed = flags.parse(std::vector<std::string>(commandLine.begin() + 1, commandLine.end()));
    if (parsed.outcome != FlagSet::Outcome::Ok) return std::nullopt;
    const std::string& config = flags.get("config");
    if (isAbsolutePath(config)) return absolutePath(config);
    // The service enters its program's folder first: a relative path starts there.
    std::size_t cut = program.find_last_of("/\\");
    // The separator stays with the folder: "/opt/x/client" gives "/opt/x/". A program without a
    // folder leaves this empty, and the path is then taken from the current folder.
    std::string folder = cut == std::string::npos ? std::string() : program.substr(0, cut + 1);
    return absolutePath(folder + config);
}

std::vector<std::string> splitExecStart(std::string_view value) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
        if (i >= value.size()) break;
        std::string word;
        // Quotes may open and close inside a word, so a"b c"d is the one word "ab cd", and an
        // empty pair of quotes gives an empty word. An unclosed quote runs to the end of the
        // value.
        char quote = 0;
        for (; i < value.size(); ++i) {
            char c = value[i];
            if (quote) {
                if (c == quote) quote = 0;
                else if (c == '\\' && i + 1 < value.size()) word += value[++i];
                else word += c;
            } else if (c == ' ' || c == '\t') {
                break;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '\\' && i + 1 < value.size()) {
                word += value[++i];
            } else {
                word += c;
            }
        }
        words.push_back(std::move(word));
    }
    if (!words.empty()) {
        std::string& program = words.front();
        // Applied to the first word alone, so the dash of "-config" survives. A word made up of
        // prefixes becomes empty, which configOfCommandLine answers with nothing.
        std::size_t prefix = program.find_first_not_of("-@:+!");
        program.erase(0, prefix == std::string::npos ? program.size() : prefix);
    }
    return words;
}

void applyUnitText(std::string_view text, UnitSettings& settings) {
    // Starts anew with each text: a drop-in needs its own [Service] heading, whatever section the
    // previous file ended in.
    bool inService = false;
    std::string pending; // a line continued with a trailing backslash
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(pos, end - pos));
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t first = line.find_first_not_of(" \t");
        line.erase(0, first == std::string::npos ? line.size() : first);
        // Blank and comment lines are skipped only outside a continuation. Within one, a blank
        // line ends it and a line starting with "#" is joined to the value.
        if (pending.empty() && (line.empty() || line[0] == '#' || line[0] == ';')) continue;
        if (!line.empty() && line.back() == '\\') {
            line.pop_back();
            // The blank takes the place of the backslash, so "/opt/client\" followed by "-config
            // a.ini" stays two words.
            pending += line + " ";
            continue;
        }
        line = pending + line;
        pending.clear();
        if (line.starts_with("[")) {
            inService = line.starts_with("[Service]");
            continue;
        }
        if (!inService) continue;
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        // If the key is nothing but blanks, npos + 1 wraps to 0 and the whole of it is erased. The
        // value below is trimmed at its end in the same way.
        key.erase(key.find_last_not_of(" \t") + 1);
        std::string value = line.substr(eq + 1);
        value.erase(0, std::min(value.find_first_not_of(" \t"), value.size()));
        value.erase(value.find_last_not_of(" \t") + 1);
        if (key == "ExecStart") settings.execStart = splitExecStart(value);
        else if (key == "Restart") settings.restart = value;
    }
}

} // namespace vc::check
