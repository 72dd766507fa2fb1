#pragma once
// The configuration file reader: sections, keys, quoting, continuation lines, inline
// comments and %(name)s references, by the rules both programs share.
#include "error.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vc {

class IniFile {
public:
    // Reads and parses a file. The error text is the reason alone (the caller adds its prefix).
    Error load(const std::string& path);
    // Parses the file's bytes.
    Error parse(std::string_view bytes);

    // The value of a key in a section (references expanded), or nothing when the section
    // or the key is absent. Names are case-sensitive.
    std::optional<std::string> value(const std::string& section, const std::string& key) const;

    struct Impl;
    IniFile();
    ~IniFile();
    IniFile(IniFile&&) noexcept;
    IniFile& operator=(IniFile&&) noexcept;

private:
    Impl* impl_;
};

// The boolean texts a configuration value accepts; anything else is no value.
std::optional<bool> parseIniBool(std::string_view text);

} // namespace vc
