// The handles a program run by the installer's helper inherits: its standard handles, nothing else.
#include "inherit_list.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Runs rows of three handles through handlesToInherit and compares the result as a list, so the
// order counts too; h makes handle values from plain integers.
void* h(std::intptr_t v) { return reinterpret_cast<void*>(v); }

TEST(InheritList, OnlyTheStandardHandlesEachOnce) {
    struct Case {
        const char* what;
        std::vector<void*> in; // input, output, error
        std::vector<void*> want;
    };
    const Case cases[] = {
        {"input apart, output and error one pipe", {h(0x10), h(0x20), h(0x20)}, {h(0x10), h(0x20)}},
        {"three different handles", {h(0x10), h(0x20), h(0x30)}, {h(0x10), h(0x20), h(0x30)}},
        {"all three the same", {h(0x10), h(0x10), h(0x10)}, {h(0x10)}},
        {"empty input left out", {nullptr, h(0x20), h(0x20)}, {h(0x20)}},
        {"invalid handle left out", {h(-1), h(0x20), h(0x30)}, {h(0x20), h(0x30)}},
        {"nothing to inherit", {nullptr, h(-1), nullptr}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The braces pass in[0] to in[2], so each row needs exactly three entries. Null and h(-1),
        // the value of INVALID_HANDLE_VALUE, must both vanish from the list.
        EXPECT_EQ(vc::setup::handlesToInherit({c.in[0], c.in[1], c.in[2]}), c.want);
    }
}

} // namespace
