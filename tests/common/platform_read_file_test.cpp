// Reading the configuration file from disk: the bytes arrive unchanged, and a file that
// cannot be read gives a message naming the step and the path.
#include "ini.hpp"
#include "platform.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include "text_conv.hpp"
#endif

using namespace std::string_literals;

namespace vc {
namespace {

#ifdef _WIN32
// The system's own text for ERROR_FILE_NOT_FOUND (Windows and Wine word it differently).
const std::string kNoSuchFile = systemErrorText(2);
#else
const std::string kNoSuchFile = "no such file or directory";
#endif

TEST(iniReadFile, BytesArriveUnchanged) {
    test::TempDir tmp;
    const std::string bytes = "a\r\nb\n\0c\x1A\xFF\r\n"s;
    std::string path = tmp.write("bytes.ini", bytes);
    std::string got = "old content";
    Error err = platform::readFile(path, got);
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(got, bytes);
}

TEST(iniReadFile, EmptyFile) {
    test::TempDir tmp;
    std::string path = tmp.write("empty.ini", "");
    std::string got = "old content";
    ASSERT_FALSE(platform::readFile(path, got));
    EXPECT_EQ(got, "");
}

TEST(iniReadFile, NonAsciiPath) {
    test::TempDir tmp;
    std::string path = tmp.write(std::u8string(u8"konfigurace-\u017Elu\u0165ou\u010Dk\u00FD.ini"),
                                 "[s]\nk = v\n");
    IniFile ini;
    Error err = ini.load(path);
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(ini.value("s", "k"), "v");
}

TEST(iniReadFile, MissingFileNamesPathAndReason) {
    test::TempDir tmp;
    std::string path = tmp.path("missing.ini");
    std::string got;
    Error err = platform::readFile(path, got);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), "open " + path + ": " + kNoSuchFile);

    IniFile ini;
    err = ini.load(path);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), "open " + path + ": " + kNoSuchFile);
}

TEST(iniReadFile, RelativePathKeptInMessage) {
    std::string got;
    Error err = platform::readFile("no-such-dir-vc-ini/config.ini", got);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message().rfind("open no-such-dir-vc-ini/config.ini: ", 0), 0u) << err.message();
}

TEST(iniReadFile, DirectoryIsNotAFile) {
    test::TempDir tmp;
    std::string path = test::utf8(tmp.dir());
    std::string got;
    Error err = platform::readFile(path, got);
    ASSERT_TRUE(err);
#ifdef _WIN32
    EXPECT_EQ(err.message().rfind("open " + path + ": ", 0), 0u) << err.message();
#else
    EXPECT_EQ(err.message(), "read " + path + ": is a directory");
#endif
}

TEST(iniReadFile, SizeLimit) {
    test::TempDir tmp;
    std::string atLimit = tmp.write("limit.ini", std::string(platform::kMaxReadFileBytes, '#'));
    std::string got;
    Error err = platform::readFile(atLimit, got);
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(got.size(), platform::kMaxReadFileBytes);

    std::string over = tmp.write("over.ini", std::string(platform::kMaxReadFileBytes + 1, '#'));
    err = platform::readFile(over, got);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), "read " + over +
                                 ": file is larger than 1048576 bytes, too large for a "
                                 "configuration file; check the path");
    EXPECT_TRUE(got.empty());
}

TEST(iniReadFile, Utf16FileNamedInMessage) {
    test::TempDir tmp;
    std::string path = tmp.write("wide.ini", "\xFF\xFE[\0g\0]\0\r\0\n\0"s);
    IniFile ini;
    Error err = ini.load(path);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), path + " is saved as UTF-16 (Unicode); save it as UTF-8");
}

} // namespace
} // namespace vc
