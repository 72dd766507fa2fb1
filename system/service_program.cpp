/*
 * Works out from the text alone, without looking at the disk, which program a service's command
 * line names. The other two functions deal with unquoted paths that hold a blank, and the test for
 * such a path rests on serviceProgram's answer.
 */
#include "service_program.hpp"

namespace vc::system {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

bool endsWithExe(std::string_view text) {
    // For a shorter text size() - 4 would wrap around and substr would throw.
    if (text.size() < 4) return false;
    std::string_view tail = text.substr(text.size() - 4);
    const char* exe = ".exe";
    for (std::size_t i = 0; i < 4; ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != exe[i]) return false;
    }
    return true;
}

} // namespace

std::string serviceProgram(std::string_view commandLine) {
    if (!commandLine.empty() && commandLine.front() == '"') {
        std::string_view rest = commandLine.substr(1);
        // Without a closing quote find gives npos, and the whole rest is taken.
        return std::string(rest.substr(0, rest.find('"')));
    }
    // Tries each blank and the line's end as the program's end. For C:\My Apps\svc.exe -x the try
    // at 5 gives C:\My, which is passed over, and the try at 18 gives C:\My Apps\svc.exe.
    for (std::size_t end = 0; end <= commandLine.size(); ++end) {
        if (end < commandLine.size() && !blank(commandLine[end])) continue;
        if (endsWithExe(commandLine.substr(0, end))) return std::string(commandLine.substr(0, end));
    }
    std::size_t end = 0;
    while (end < commandLine.size() && !blank(commandLine[end])) ++end;
    return std::string(commandLine.substr(0, end));
}

bool unquotedProgramWithBlank(std::string_view commandLine) {
    if (!commandLine.empty() && commandLine.front() == '"') return false;
    const std::string program = serviceProgram(commandLine);
    return program.find_first_of(" \t") != std::string::npos;
}

std::string firstUnquotedTry(std::string_view commandLine) {
    std::size_t end = 0;
    while (end < commandLine.size() && !blank(commandLine[end])) ++end;
    // The ending is added whatever the text holds: svc.exe -x gives svc.exe.exe. The result
    // therefore means something only where unquotedProgramWithBlank is true.
    return std::string(commandLine.substr(0, end)) + ".exe";
}

} // namespace vc::system
