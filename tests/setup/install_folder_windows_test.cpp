// The installers' check of their folder on real folders (Wine keeps no access lists the way
// NTFS does and reports one owner for everything: who may change a place is judged from tables
// in tests/system/folder_guard_windows_test.cpp).
#include "install_folder_windows.hpp"
#include "text_conv.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace vc;

namespace {

// The installers' check of their folder on real folders in a temporary folder (Wine reports
// its one account as owner of everything with full control, and that account is trusted there,
// so what shows here is the walk over what exists, the removal of a leftover working folder and
// the refusals that do not depend on access lists).
class CheckInstallFolder : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1];
        DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
        ASSERT_GT(n, 0u);
        base_ = std::filesystem::path(temp) / ("vc-folderguard-" + std::to_string(::GetCurrentProcessId()));
        std::filesystem::remove_all(base_);
        std::filesystem::create_directories(base_);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(base_, ignored);
    }
    std::wstring at(const std::wstring& name) const { return (base_ / name).wstring(); }
    std::filesystem::path base_;
};

TEST_F(CheckInstallFolder, RemovesWhatAnEarlierSetupLeftBehindAndNothingElse) {
    std::filesystem::create_directories(base_ / "Valdorin" / "setup" / "deeper");
    std::ofstream(base_ / "Valdorin" / "setup" / "valdorin-client-setup-config.exe") << "not the helper";
    std::ofstream(base_ / "Valdorin" / "setup" / "deeper" / "planted.dll") << "x";
    std::ofstream(base_ / "Valdorin" / "config.ini") << "[global]\n";
    Error err = win::checkInstallFolder(at(L"Valdorin"), L"setup");
    ASSERT_FALSE(err) << err.message();
    EXPECT_FALSE(std::filesystem::exists(base_ / "Valdorin" / "setup"));
    EXPECT_TRUE(std::filesystem::exists(base_ / "Valdorin" / "config.ini"));
}

TEST_F(CheckInstallFolder, AMissingFolderIsJudgedByItsParentAndNotMade) {
    ASSERT_FALSE(win::checkInstallFolder(at(L"Valdorin"), L"setup"));
    EXPECT_FALSE(std::filesystem::exists(base_ / "Valdorin"));
}

TEST_F(CheckInstallFolder, RefusesWhatItCannotCheck) {
    std::ofstream(base_ / "a-file") << "x";
    struct RefusedCase {
        std::wstring folder;
        const char* reason;
    };
    const RefusedCase cases[] = {
        {at(L"missing\\Valdorin"), "does not exist. Check the Program Files folder's location (ProgramFilesDir"},
        {at(L"a-file"), "is a file, not a folder"},
        {L"\\\\server\\share\\Valdorin", "is not a full path on a local drive"},
        {L"C:\\", "is a drive's root"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(narrow(c.folder));
        Error err = win::checkInstallFolder(c.folder, L"setup");
        ASSERT_TRUE(err);
        EXPECT_NE(err.message().find(c.reason), std::string::npos) << err.message();
    }
    EXPECT_FALSE(std::filesystem::exists(base_ / "missing"));
}

} // namespace
