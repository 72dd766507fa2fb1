#pragma once
// Environment variables as UTF-8 (on Windows read from the wide environment).
#include <optional>
#include <string>

namespace vc::setup {

// The variable's value, or nothing when it is not set.
std::optional<std::string> environmentValue(const std::string& name);

} // namespace vc::setup
