/*
 * Finds the configuration file that the installed service reads on Windows, so that the check
 * looks at the same one. The service manager is asked for the registered command line, which is
 * split into words the way a program's own start-up does it, and configOfCommandLine picks the
 * file from those words. Each step that fails leaves its reason in one text and gives no words.
 * The config.ini in the check's own folder is then taken, and the reason goes into the description
 * of the source.
 */
#include "config_source.hpp"

#include "handles_windows.hpp"
#include "service_manager_windows.hpp"
#include "service_program.hpp"
#include "text_conv.hpp"
#include "version.hpp"

#include <windows.h>
#include <shellapi.h>

namespace vc::check {

// Asks twice: the first call gives the size with the ending null, the second the length without
// it. For "C:\a" that is 5 and then 4, and the resize drops the null. When either call fails, the
// path comes back unchanged.
std::string absolutePath(const std::string& path) {
    std::wstring w = widen(path);
    DWORD need = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (need == 0) return path;
    std::wstring full(need, L'\0');
    DWORD got = ::GetFullPathNameW(w.c_str(), need, full.data(), nullptr);
    if (got == 0 || got >= need) return path;
    full.resize(got);
    return narrow(full);
}

// Judges the text alone and asks no file system: "C:\x.ini" and "\\host\x.ini" pass, "x.ini" and
// an empty path do not.
bool isAbsolutePath(const std::string& path) {
    return (path.size() >= 2 && path[1] == ':') || (!path.empty() && (path[0] == '\\' || path[0] == '/'));
}

std::optional<ServiceUnit> findServiceUnit(const ConfigSourceDeps&) { return std::nullopt; }

namespace {

// The service's registered command line, as its program will see it; empty when the service
// manager cannot be asked or names no service. why says which, for the reason.
std::vector<std::string> registeredCommandLine(std::string& why) {
    const std::string name = kServiceName;
    win::ServiceHandle scm;
    // Only the right to connect is requested here, and below only the right to read the service's
    // configuration, as nothing is changed.
    if (DWORD code = win::openServiceManager(SC_MANAGER_CONNECT, scm)) {
        why = "the service manager cannot be asked (" + systemErrorText(code) + ")";
        return {};
    }
    win::ServiceHandle service;
    if (DWORD code = win::openService(scm.get(), name, SERVICE_QUERY_CONFIG, service)) {
        why = code == ERROR_SERVICE_DOES_NOT_EXIST ? "no service " + name + " is registered"
                                                   : "service " + name + " cannot be queried (" + systemErrorText(code) + ")";
        return {};
    }
    win::ServiceConfig registration;
    if (DWORD code = win::queryConfig(service.get(), registration)) {
        why = "the registration of service " + name + " cannot be read (" + systemErrorText(code) + ")";
        return {};
    }
    const std::wstring commandLine = registration.commandLine();
    // Must return here: text.front() below needs at least one character.
    if (commandLine.empty()) {
        why = "service " + name + " names no program";
        return {};
    }
    // The program by the one rule every reader of a registration uses (also unquoted with a
    // blank, which the service.commandline row warns of); the arguments after it as the
    // program's own parser splits them.
    const std::string text = narrow(commandLine);
    const std::string program = system::serviceProgram(text);
    // Finds where the arguments begin. In "C:\a b\s.exe" -config x, written with the quotes, the
    // closing quote is at 13, so they begin at 14. Without quotes they begin after the program's
    // length. A quote that is never closed leaves no arguments.
    std::size_t rest = text.front() == '"' ? text.find('"', 1) : program.size();
    rest = rest == std::string::npos ? text.size() : rest + (text.front() == '"' ? 1 : 0);
    std::vector<std::string> out = {program};
    // CommandLineToArgvW reads the first word by special rules for a program name, and gives the
    // running program's path for an empty string. The "x" takes that first place, so the real
    // arguments are split by the ordinary rules and the loop below starts at 1.
    const std::wstring arguments = L"x " + widen(text.substr(rest));
    int count = 0;
    LPWSTR* words = ::CommandLineToArgvW(arguments.c_str(), &count);
    if (!words) {
        why = "the command line of service " + name + " cannot be split (" + systemErrorText(::GetLastError()) + ")";
        return {};
    }
    for (int i = 1; i < count; ++i) out.push_back(narrow(words[i]));
    ::LocalFree(words);
    return out;
}

} // namespace

ConfigSource findServiceConfig(const ConfigSourceDeps& deps) {
    std::string why;
    std::vector<std::string> commandLine = registeredCommandLine(why);
    if (!commandLine.empty()) {
        if (std::optional<std::string> path = configOfCommandLine(commandLine)) {
            // The program alone gives the default file. A different result for the whole command
            // line means that its arguments named the file.
            const bool named = *path != configOfCommandLine({commandLine.front()});
            return {*path, named ? "the file the service manager starts service " + std::string(kServiceName) +
                                       " with (-config)"
                                 : "beside " + commandLine.front() + ", the program of service " +
                                       std::string(kServiceName)};
        }
        why = "the registered command line of service " + std::string(kServiceName) + " is not one it runs with";
    }
    return {absolutePath(deps.checkDirectory + "\\config.ini"), "beside this check: " + why};
}

} // namespace vc::check
