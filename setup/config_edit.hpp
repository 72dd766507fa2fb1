#pragma once
// Editing config.ini for the installer: keys of one section are set while every other line
// of the file stays as it is, and the result must read back with the configuration reader.
#include "error.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace vc::setup {

struct Setting {
    std::string key;
    std::string value;
};

// Sets each key of the section to its value and returns the new text in out. The last line
// that gives the key in that section (with its continuation lines) is replaced; a missing
// key is added below the section's first header; a missing section is added at the end.
// Values are written plain, or back-quoted when that is what reads back unchanged. Fails
// when the text does not parse, or a value cannot be written so that it reads back as given.
Error setValues(std::string_view text, std::string_view section, const std::vector<Setting>& settings,
                std::string& out);

// The installer's rules for the values it writes.
Error checkServerURL(std::string_view value);
Error checkClientID(std::string_view value);

} // namespace vc::setup
