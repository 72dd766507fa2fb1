/*
 * Carries what the helper says to the installer and settles its exit code. Text goes straight to
 * standard output or error or, once a file is set, is collected in the order spoken, errors
 * included, and written in one piece by finish, which therefore has to come last.
 */
#include "actions.hpp"
#include "platform.hpp"
#include "utf16_text.hpp"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace vc::setup {

namespace fs = std::filesystem;

void Output::say(const std::string& text, bool error) {
    if (file_) collected_ += text;
    else if (error) platform::writeStderr(text);
    else platform::writeStdout(text);
}

int Output::refuse(const std::string& text) {
    say(text + "\n", true);
    return 1;
}

int Output::usage() {
    say(usageText(), true);
    return 2;
}

int Output::finish(int code) {
    if (!file_) return code;
    if (Error err = writeAll(*file_, utf16leFromUtf8(collected_))) {
        // The collected text would otherwise be lost, so it goes to standard error. Only success
        // turns into 1: a code of 14 stays 14.
        platform::writeStderr(collected_ + err.message() + "\n");
        return code == 0 ? 1 : code;
    }
    return code;
}

// Writes a sibling file first and renames it over the target, so the target is never half written.
Error writeAll(const std::string& path, const std::string& bytes) {
    fs::path target(std::u8string(path.begin(), path.end()));
    fs::path temp = target;
    temp += ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        // Closing flushes, so the test below also catches a write that fails only then.
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temp, ignored);
            return Error("Cannot write " + path + ".new");
        }
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return Error("Cannot replace " + path + ": " + ec.message());
    }
    return {};
}

} // namespace vc::setup
