#pragma once
// The installer reads and writes text files as UTF-16LE (FileReadUTF16LE, FileWriteUTF16LE);
// the helper works in UTF-8.
#include "error.hpp"

#include <string>
#include <string_view>

namespace vc::setup {

// UTF-16LE bytes of the UTF-8 text, without byte-order mark; a byte that begins no valid
// UTF-8 sequence becomes U+FFFD.
std::string utf16leFromUtf8(std::string_view utf8);

// The UTF-8 text of UTF-16LE bytes; a leading byte-order mark is skipped. Fails on an odd
// number of bytes and on an unpaired surrogate.
Error utf8FromUtf16le(std::string_view bytes, std::string& utf8);

} // namespace vc::setup
