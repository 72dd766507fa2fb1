#pragma once
// The small set of operating-system services the shared code needs; one source file per
// platform implements it (platform_posix.cpp, platform_windows.cpp).
#include "error.hpp"

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace vc::platform {

// Makes every later load of a library by name search the system's own folder only, never the
// program's folder or the current directory (on Windows SetDefaultDllDirectories with
// LOAD_LIBRARY_SEARCH_SYSTEM32; nothing to do elsewhere). Called first thing in main.
Error loadLibrariesFromSystemOnly();

// Lets every thread allocate from the heap the process starts with. The GNU C library would
// otherwise make a new heap (a malloc arena: 128 MB of address space reserved, trimmed and
// its first pages touched) for each of the first threads that allocate, on every task's way to
// its first work and in resident memory for good; its per-thread caches of small blocks stay.
// Windows' process heap is one heap already: nothing to do there. Called before the first
// thread starts.
void useOneHeapForAllThreads();

// The program's arguments as UTF-8 (on Windows taken from the wide command line).
std::vector<std::string> arguments(int argc, char** argv);

// Makes the directory part of argv0 absolute against the current directory and enters it.
// An argv0 without a directory part leaves the current directory unchanged.
Error enterProgramDirectory(const std::string& argv0);

// The most a whole-file read takes in; larger files are refused.
constexpr std::size_t kMaxReadFileBytes = std::size_t(1) << 20;

// Reads a whole file into bytes. Errors name the step and the path, e.g.
// "open config.ini: no such file or directory"; a file over maxBytes is refused.
Error readFile(const std::string& path, std::string& bytes, std::size_t maxBytes = kMaxReadFileBytes);
// The error readFile gives for a file over maxBytes (one text for both platforms).
Error fileTooLarge(const std::string& path, std::size_t maxBytes);

// An environment variable's value as UTF-8 (on Windows read from the wide environment), or
// nothing when it is not set.
std::optional<std::string> environmentValue(const std::string& name);

// Current local time, broken down.
std::tm localNow();

// Writes the bytes to standard error / standard output in one write call.
void writeStderr(const std::string& text);
void writeStdout(const std::string& text);

} // namespace vc::platform
