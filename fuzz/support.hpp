#pragma once
// What the fuzz targets share: a silent log sink and a property check that stops the run.
#include <string_view>

namespace vcfuzz {

// Installs a log sink that drops every message (the handlers log warnings).
void installNullLog();

// Reports a broken property with its description and aborts, so libFuzzer keeps the input.
[[noreturn]] void fail(std::string_view what, std::string_view detail = {});

inline void check(bool holds, std::string_view what, std::string_view detail = {}) {
    if (!holds) fail(what, detail);
}

} // namespace vcfuzz
