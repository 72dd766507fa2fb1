// The running program's own path: the service registers it at "install", the check finds the
// service's program beside it.
#include "program_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vc::system {
namespace {

TEST(ProgramPath, NamesThisTestProgramInFull) {
    std::string path;
    Error err = programPath(path);
    ASSERT_FALSE(err) << err.message();
    const std::filesystem::path file = std::filesystem::u8path(path);
    EXPECT_TRUE(file.is_absolute()) << path;
    EXPECT_EQ(file.stem().string(), "system_test") << path;
    EXPECT_TRUE(std::filesystem::is_regular_file(file)) << path;
}

} // namespace
} // namespace vc::system
