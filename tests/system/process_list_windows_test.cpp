// The process list as the run-mode detection and the setup helper read it: this process is in
// it, once, under its own image name. (Linux has a stand-in that fails.)
#include "process_list.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

namespace vc::system {
namespace {

TEST(ProcessList, HoldsThisProcessUnderItsImageName) {
    const std::uint64_t self = ::GetCurrentProcessId();
    std::vector<ProcessEntry> processes;
    Error err = listProcesses(processes);
    ASSERT_FALSE(err) << err.message();
    EXPECT_GT(processes.size(), 1u);
    auto mine = [self](const ProcessEntry& p) { return p.id == self; };
    ASSERT_EQ(std::count_if(processes.begin(), processes.end(), mine), 1);
    EXPECT_EQ(std::find_if(processes.begin(), processes.end(), mine)->imageName, "system_test.exe");
}

} // namespace
} // namespace vc::system
