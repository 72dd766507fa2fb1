#include "cmdline.hpp"
// Written by hand: no option library gives this exact syntax, these messages and this usage layout.

#include "text_quote.hpp"

namespace vc {

FlagSet::FlagSet(std::string programName) : program_(std::move(programName)) {}

void FlagSet::addString(const std::string& name, const std::string& defaultValue, const std::string& help) {
    flags_[name] = Flag{defaultValue, help, defaultValue};
}

void FlagSet::addBool(const std::string& name, const std::string& help) {
    flags_[name] = Flag{"", help, "false", true};
}

namespace {

std::optional<bool> parseBoolFlag(const std::string& text) {
    for (const char* t : {"1", "t", "T", "true", "TRUE", "True"})
        if (text == t) return true;
    for (const char* f : {"0", "f", "F", "false", "FALSE", "False"})
        if (text == f) return false;
    return std::nullopt;
}

} // namespace

FlagSet::Result FlagSet::parse(const std::vector<std::string>& args) {
    size_t next = 0;
    while (next < args.size()) {
        const std::string& arg = args[next];
        // A lone "-" and anything not starting with a dash end the options.
        if (arg.size() < 2 || arg[0] != '-') break;
        size_t dashes = 1;
        if (arg[1] == '-') {
            dashes = 2;
            if (arg.size() == 2) break; // "--" ends the options and is consumed
        }
        std::string name = arg.substr(dashes);
        if (name.empty() || name[0] == '-' || name[0] == '=')
            return {Outcome::Error, "bad flag syntax: " + arg};
        ++next;

        bool hasValue = false;
        std::string value;
        if (size_t eq = name.find('=', 1); eq != std::string::npos) {
            value = name.substr(eq + 1);
            hasValue = true;
            name.resize(eq);
        }

        auto it = flags_.find(name);
        if (it == flags_.end()) {
            if (name == "help" || name == "h") return {Outcome::Help, {}};
            return {Outcome::Error, "flag provided but not defined: -" + name};
        }
        if (it->second.isBool) {
            if (!hasValue) value = "true";
            std::optional<bool> on = parseBoolFlag(value);
            if (!on)
                return {Outcome::Error, "invalid boolean value " + quoteText(value) + " for -" + name};
            it->second.value = *on ? "true" : "false";
            continue;
        }
        // A text option always takes a value: the joined one, or else the next argument
        // whatever it looks like.
        if (!hasValue && next < args.size()) {
            value = args[next++];
            hasValue = true;
        }
        if (!hasValue) return {Outcome::Error, "flag needs an argument: -" + name};
        it->second.value = value;
    }
    return {};
}

const std::string& FlagSet::get(const std::string& name) const { return flags_.at(name).value; }

bool FlagSet::getBool(const std::string& name) const { return flags_.at(name).value == "true"; }

std::string FlagSet::usage() const {
    std::string out = "Usage of " + program_ + ":\n";
    for (const auto& [name, flag] : flags_) { // std::map: alphabetical by name
        // A name in back quotes inside the help text names the value and loses its quotes.
        std::string help = flag.help;
        std::string valueName = flag.isBool ? "" : "string";
        if (size_t open = help.find('`'); open != std::string::npos) {
            if (size_t close = help.find('`', open + 1); close != std::string::npos) {
                valueName = help.substr(open + 1, close - open - 1);
                help = help.substr(0, open) + valueName + help.substr(close + 1);
            }
        }
        std::string line = "  -" + name;
        if (!valueName.empty()) line += " " + valueName;
        // A one-letter name without a value name keeps its help on the same line.
        line += line.size() <= 4 ? "\t" : "\n    \t";
        out += line;
        for (char c : help) {
            out.push_back(c);
            if (c == '\n') out += "    \t";
        }
        if (!flag.defaultValue.empty()) out += " (default " + quoteText(flag.defaultValue) + ")";
        out += "\n";
    }
    return out;
}

} // namespace vc
