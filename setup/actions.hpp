#pragma once
// The helper's actions (main.cpp lists them): the config.ini actions (config_actions.cpp), the
// service's actions (service_actions.cpp), and the output they all write to.
#include "error.hpp"

#include <optional>
#include <string>
#include <vector>

namespace vc::setup {

// Where the helper's messages go: standard output and standard error, or, with -out, the file
// the installer reads, written once at the end.
class Output {
public:
    // Collects everything said from now on for the file at path.
    void toFile(std::string path) { file_ = std::move(path); }
    void say(const std::string& text, bool error);
    // Says text (and a line end) as an error; returns exit code 1.
    int refuse(const std::string& text);
    // Says the usage text as an error; returns exit code 2.
    int usage();
    // Writes what was collected to the -out file, when one was named; returns the exit code the
    // helper ends with (1 instead of 0 when the file cannot be written, the text then going to
    // standard error).
    int finish(int code);

private:
    std::optional<std::string> file_;
    std::string collected_;
};

// One action's command line: the action's name and its arguments (args[0] is the name), and the
// files of the leading options that only -check and -write take.
struct Request {
    std::vector<std::string> args;
    std::optional<std::string> valuesFile;
    std::optional<std::string> undoFile;
};

// The helper's usage text.
std::string usageText();

// Writes a sibling file first and renames it over the target, so the target is never half written.
Error writeAll(const std::string& path, const std::string& bytes);

// Each action returns the helper's exit code.
int configAction(const Request& request, Output& out);  // -check, -write
int restoreAction(const Request& request, Output& out); // -restore
int discardAction(const Request& request, Output& out); // -discard
int stateAction(const Request& request, Output& out);   // -state
int stoppedAction(const Request& request, Output& out); // -stopped
int startedAction(const Request& request, Output& out); // -started
int runAction(const Request& request, Output& out);     // -run
int checkFolderAction(const Request& request, Output& out); // -checkfolder
int imagePathAction(const Request& request, Output& out);   // -imagepath

} // namespace vc::setup
