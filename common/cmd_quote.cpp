#include "cmd_quote.hpp"

namespace vc {

std::string quoteWindowsArgument(std::string_view arg) {
    bool enclose = arg.empty() || arg.find_first_of(" \t") != std::string_view::npos;
    std::string out;
    out.reserve(arg.size() + 2);
    if (enclose) out.push_back('"');
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Each pending backslash doubled, then the escaped quote.
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    // Backslashes at the end stand before the closing quote when there is one.
    out.append(enclose ? backslashes * 2 : backslashes, '\\');
    if (enclose) out.push_back('"');
    return out;
}

std::string windowsCommandLine(const std::vector<std::string>& args) {
    std::string line;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0) line.push_back(' ');
        line += quoteWindowsArgument(args[i]);
    }
    return line;
}

} // namespace vc
