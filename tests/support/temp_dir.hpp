#pragma once
// A fresh directory under the system's temporary directory, removed with its contents at
// the end of the test; files are written byte for byte.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace vc::test {

inline std::string utf8(const std::filesystem::path& p) {
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

class TempDir {
public:
    TempDir() {
        static std::atomic<unsigned> counter{0};
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        dir_ = std::filesystem::temp_directory_path() /
               ("vc-ini-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(dir_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& dir() const { return dir_; }

    // Writes the bytes to the named file in the directory; returns its path as UTF-8.
    std::string write(const std::filesystem::path& name, const std::string& bytes) const {
        std::filesystem::path p = dir_ / name;
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        out.close();
        EXPECT_TRUE(out.good()) << "could not write " << utf8(p);
        return utf8(p);
    }

    std::string path(const std::filesystem::path& name) const { return utf8(dir_ / name); }

private:
    std::filesystem::path dir_;
};

} // namespace vc::test
