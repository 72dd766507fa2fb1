#pragma once
// The line rules of the configuration file that both its reader and the installer's editor
// follow: how a key line splits into key and value, and how a multi-line value opens.
#include <string_view>

namespace vc::ini {

enum class KeyLine { Ok, MissingKeyQuote, NoDelimiter, EmptyKey };

// Splits a key line (white space at its start removed; not a comment, not a section header)
// into its key and the text after the delimiter.
KeyLine splitKeyLine(std::string_view line, std::string_view& key, std::string_view& rest);

// The quote that opens a literal value over possibly several lines ("\"\"\"" or "`") at the
// start of value (white space at its start removed); empty when there is none.
std::string_view literalQuote(std::string_view value);

} // namespace vc::ini
