// Once the program has limited the library search, a DLL beside the program is no longer
// found by name; the system's own still are.
#include "platform.hpp"

#include <gtest/gtest.h>

#include <windows.h>

using namespace vc;

TEST(LibrarySearch, ByNameOnlyFromTheSystemFolder) {
    // The probe lies beside this test program: found there by the system's default search.
    HMODULE probe = ::LoadLibraryW(L"vc-test-planted-probe.dll");
    ASSERT_NE(probe, nullptr) << "the probe library beside the test program was not found: " << ::GetLastError();
    ASSERT_TRUE(::FreeLibrary(probe));
    ASSERT_EQ(::GetModuleHandleW(L"vc-test-planted-probe.dll"), nullptr) << "still loaded";

    ASSERT_FALSE(platform::loadLibrariesFromSystemOnly());
    ::SetLastError(0);
    probe = ::LoadLibraryW(L"vc-test-planted-probe.dll");
    EXPECT_EQ(probe, nullptr) << "a library beside the program was loaded by name";
    EXPECT_EQ(::GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    if (probe) ::FreeLibrary(probe);

    HMODULE system = ::LoadLibraryW(L"version.dll");
    EXPECT_NE(system, nullptr) << ::GetLastError();
    if (system) ::FreeLibrary(system);
}
