#pragma once
// The flag-style command line shared by both programs: -name value, -name=value, --name,
// options in any order up to the first non-option argument or a lone "--".
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vc {

class FlagSet {
public:
    explicit FlagSet(std::string programName);

    // Declares a text option with its default and help text.
    void addString(const std::string& name, const std::string& defaultValue, const std::string& help);
    // Declares a switch, off by default: "-name" or "-name=true" turns it on, "-name=false"
    // off (also 1/0, t/f, TRUE/FALSE, True/False); it never takes the next argument.
    void addBool(const std::string& name, const std::string& help);

    enum class Outcome { Ok, Help, Error };
    struct Result {
        Outcome outcome = Outcome::Ok;
        std::string message; // the parser's message on Error, e.g. "flag provided but not defined: -x"
    };
    // Parses the arguments after argument 0.
    Result parse(const std::vector<std::string>& args);

    // The value of a declared option (its default when not given).
    const std::string& get(const std::string& name) const;
    // Whether a declared switch is on.
    bool getBool(const std::string& name) const;

    // The usage text: "Usage of <program>:" and two lines per option, alphabetical.
    std::string usage() const;

private:
    struct Flag {
        std::string defaultValue;
        std::string help;
        std::string value;
        bool isBool = false;
    };
    std::string program_;
    std::map<std::string, Flag> flags_;
};

} // namespace vc
