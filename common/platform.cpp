/*
 * Builds the error text for an oversized file; 24 characters are enough for a 64-bit size, which
 * has at most 20 digits.
 */
#include "platform.hpp"

#include <charconv>

namespace vc::platform {

Error fileTooLarge(const std::string& path, std::size_t maxBytes) {
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, maxBytes);
    return Error("read " + path + ": file is larger than " + std::string(digits, r.ptr) +
                 " bytes, too large for a configuration file; check the path");
}

} // namespace vc::platform
