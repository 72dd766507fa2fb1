#pragma once
// What the fuzz targets share: a property check that stops the run, and the serial-read generator.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <string_view>

namespace vcfuzz {

// Reports a broken property with its description and aborts, so libFuzzer keeps the input.
[[noreturn]] void fail(std::string_view what, std::string_view detail = {});

inline void check(bool holds, std::string_view what, std::string_view detail = {}) {
    if (!holds) fail(what, detail);
}

// The next read from a serial port: a fuzzed chunk repeated 1 to 64 times, never more than the
// 4096 bytes one read hands over.
inline std::string nextSerialRead(FuzzedDataProvider& in) {
    const unsigned repeat = in.ConsumeIntegralInRange<unsigned>(1, 64);
    const std::string chunk = in.ConsumeRandomLengthString(512);
    std::string read;
    for (unsigned k = 0; k < repeat && read.size() + chunk.size() <= 4096; ++k) read += chunk;
    return read;
}

} // namespace vcfuzz
