/*
 * Prints a broken property to stderr, with at most the first 256 bytes of its detail in hex, then
 * aborts the process.
 */
#include "support.hpp"

#include <cstdio>
#include <cstdlib>

namespace vcfuzz {

void fail(std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "\nPROPERTY BROKEN: %.*s\n", int(what.size()), what.data());
    if (!detail.empty()) {
        std::fprintf(stderr, "detail (%zu bytes):", detail.size());
        for (unsigned char c : detail.substr(0, 256)) std::fprintf(stderr, " %02x", c);
        std::fprintf(stderr, "\n");
    }
    std::abort();
}

} // namespace vcfuzz
