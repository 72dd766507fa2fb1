#pragma once
// The configuration file reader: sections, keys, quoting, continuation lines, inline
// comments and %(name)s references, by the rules both programs share.
#include "error.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vc {

class IniFile {
public:
    // Keys before the first section header and under this header form the default section,
    // the fallback for references.
    static constexpr std::string_view kDefaultSection = "DEFAULT";
    // Rounds of reference replacement when a value is read.
    static constexpr int kMaxReferenceRounds = 99;
    // Reference replacement stops before a value grows beyond this size.
    static constexpr std::size_t kMaxExpandedBytes = std::size_t(1) << 20;

    // Reads and parses a file. The error text is the reason alone (the caller adds its prefix).
    Error load(const std::string& path);
    // Parses the file's bytes; name is the file's name for messages about the whole file.
    Error parse(std::string_view bytes, std::string_view name = "the configuration file");

    // The value of a key in a section (references expanded), or nothing when the section
    // or the key is absent. Names are case-sensitive.
    std::optional<std::string> value(const std::string& section, const std::string& key) const;

    // Every section of the file (the default section too when it has keys) with its keys, in
    // name order.
    struct SectionNames {
        std::string section;
        std::vector<std::string> keys;
    };
    std::vector<SectionNames> names() const;

    struct Impl;
    IniFile();
    ~IniFile();
    IniFile(IniFile&&) noexcept;
    IniFile& operator=(IniFile&&) noexcept;

private:
    std::unique_ptr<Impl> impl_;
};

// The boolean texts a configuration value accepts; anything else is no value.
std::optional<bool> parseIniBool(std::string_view text);

} // namespace vc
