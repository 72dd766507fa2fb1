// The config.ini actions: -check and -write (with -values and -backup), -restore and -discard.
#include "actions.hpp"
#include "config_edit.hpp"
#include "platform.hpp"
#include "utf16_text.hpp"

#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>

namespace vc::setup {

namespace {

namespace fs = std::filesystem;

// One limit serves config.ini, the example and the -values file; the undo file is allowed slightly
// more, see restoreAction.
constexpr std::size_t kMaxConfigBytes = platform::kMaxReadFileBytes;

// The text is UTF-8. Going through u8string makes the path library decode it as such instead of
// using the platform's narrow encoding, which on Windows may differ.
fs::path pathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// The first line of an undo file, then "present" and the file's bytes, "absent", or
// "unchanged" (nothing was written: a rollback leaves config.ini as it is).
constexpr std::string_view kUndoHeader = "valdorin-client config.ini undo\n";
// "present" is followed by the saved bytes, so restoreAction matches it as a prefix; the other two
// states must be the whole body.
constexpr std::string_view kUndoPresent = "present\n";
constexpr std::string_view kUndoAbsent = "absent\n";
constexpr std::string_view kUndoUnchanged = "unchanged\n";

// "a", "a and b", "a, b and c".
std::string listOf(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

// KEY=VALUE lines of the -values file.
Error readValues(const std::string& path, std::map<std::string, std::string>& values) {
    std::string bytes;
    if (Error err = platform::readFile(path, bytes, kMaxConfigBytes)) return err;
    std::string text;
    if (Error err = utf8FromUtf16le(bytes, text)) return Error("Cannot read " + path + ": " + err.message());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line without a line end is still read: end becomes the text's size, pos one more,
        // and the loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // Only the first '=' splits, so a value may contain more of them: "a=b=c" gives key "a"
        // and value "b=c". When a key is repeated, the last line wins.
        size_t eq = line.find('=');
        if (eq == std::string::npos) return Error("Cannot read " + path + ": a line without '=': " + line);
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return {};
}

} // namespace

// -check and -write share this path up to the last step before writing, so both refuse the same
// input. Named keys become values, the values become changes, and the changes are applied to the
// text in memory.
int configAction(const Request& request, Output& out) {
    const std::vector<std::string>& args = request.args;
    const std::optional<std::string>& valuesFile = request.valuesFile;
    const std::optional<std::string>& undoFile = request.undoFile;
    const std::vector<InstallerKey>& known = installerKeys();
    // The action's name, config.ini and the example come first, then at most one argument for each
    // installer key.
    bool wellFormed = args.size() >= 3 && args.size() <= 3 + known.size();
    std::vector<bool> named(known.size(), false);
    std::vector<std::optional<std::string>> inlineValue(known.size());
    for (size_t i = 3; wellFormed && i < args.size(); ++i) {
        // Each argument counts as wrong until it matches a key not yet named, so an unknown or
        // repeated key ends the loop and shows the usage text.
        wellFormed = false;
        size_t equals = args[i].find('=');
        std::string_view name = std::string_view(args[i]).substr(0, equals);
        for (size_t k = 0; k < known.size(); ++k) {
            if (name == known[k].name && !named[k]) {
                named[k] = true;
                // "KEY=" is an inline empty value, while "KEY" alone leaves the value to be looked
                // up below.
                if (equals != std::string::npos) inlineValue[k] = args[i].substr(equals + 1);
                wellFormed = true;
            }
        }
    }
    if (!wellFormed) return out.usage();
    bool write = args[0] == "-write";
    const std::string& config = args[1];
    const std::string& example = args[2];
    // The undo state is written before anything else, every time: a rollback of this run
    // never finds one of an earlier run, whatever is refused below.
    if (write && undoFile) {
        if (Error err = writeAll(*undoFile, std::string(kUndoHeader) + std::string(kUndoUnchanged)))
            return out.refuse(err.message());
    }

    std::map<std::string, std::string> fromFile;
    if (valuesFile) {
        if (Error err = readValues(*valuesFile, fromFile)) return out.refuse(err.message());
    }

    // Every value is checked before anything is read or written.
    std::vector<Change> changes;
    std::vector<std::string> names;
    for (size_t k = 0; k < known.size(); ++k) {
        if (!named[k]) continue;
        std::string name(known[k].name);
        std::string value;
        // An inline value wins, then the -values file, then the environment. With a -values file
        // the environment is not consulted: a key the file lacks is empty.
        if (inlineValue[k]) value = *inlineValue[k];
        else if (valuesFile) value = fromFile.count(name) ? fromFile[name] : std::string();
        else value = platform::environmentValue(std::string(known[k].variable)).value_or("");
        // One key may add several changes: a port "COM3" sets the port and enabled = true, an
        // empty port only enabled = false.
        if (Error err = installerChanges(name, value, changes)) return out.refuse(err.message());
        names.push_back(name);
    }

    std::error_code ec;
    bool exists = fs::exists(pathOf(config), ec);
    if (ec) return out.refuse("Cannot look for " + config + ": " + ec.message());
    // No key was named. The undo file, if any, still says "unchanged", so a rollback leaves the
    // file alone.
    if (exists && changes.empty()) {
        if (write) out.say("Keeping " + config + "\n", false);
        return 0;
    }
    auto given = [&](std::string_view name) {
        for (const std::string& n : names)
            if (n == name) return true;
        return false;
    };
    // Being named is enough here, since the values have already passed installerChanges.
    if (!exists && !(given("serverURL") && given("clientID")))
        return out.refuse("A new config.ini needs both the server address (/SERVERURL=...) and the "
                          "workstation id (/CLIENTID=...).");

    // An update edits the existing text, so lines the changes don't touch are kept; the example is
    // read only for a new file.
    const std::string& source = exists ? config : example;
    std::string before;
    if (Error err = platform::readFile(source, before, kMaxConfigBytes)) return out.refuse(err.message());
    std::string after;
    if (Error err = applyChanges(before, changes, after)) return out.refuse(source + ": " + err.message());
    if (!write) return 0;
    if (undoFile) {
        // The undo state must be on disk before config.ini changes. If the run ends between the
        // two writes, a restore puts back the same bytes; in the other order it would find
        // "unchanged" and keep the new file.
        std::string undo(kUndoHeader);
        undo += exists ? std::string(kUndoPresent) + before : std::string(kUndoAbsent);
        if (Error err = writeAll(*undoFile, undo)) return out.refuse(err.message());
    }
    if (Error err = writeAll(config, after)) return out.refuse(err.message());

    out.say((exists ? "Updated " : "Wrote ") + listOf(names) + " in " + config + "\n", false);
    return 0;
}

int restoreAction(const Request& request, Output& out) {
    const std::vector<std::string>& args = request.args;
    const std::string& undoFile = args[1];
    const std::string& config = args[2];
    std::error_code ec;
    // A missing undo file is normal and leaves ec clear; ec is set only when the lookup itself
    // failed.
    if (!fs::exists(pathOf(undoFile), ec)) {
        if (ec) return out.refuse("Cannot look for " + undoFile + ": " + ec.message());
        out.say("Nothing to undo for " + config + "\n", false);
        return 0;
    }
    std::string undo;
    // The undo file holds a header and state line besides the saved bytes, so a config.ini of
    // exactly the maximum size can still be restored.
    if (Error err = platform::readFile(undoFile, undo, kMaxConfigBytes + kUndoHeader.size() + kUndoPresent.size()))
        return out.refuse(err.message());
    std::string_view body(undo);
    if (body.substr(0, kUndoHeader.size()) != kUndoHeader)
        return out.refuse(undoFile + " is no undo file of config.ini: " + config + " is left as it is");
    body.remove_prefix(kUndoHeader.size());
    if (body == kUndoUnchanged) {
        out.say("Nothing to undo for " + config + "\n", false);
    } else if (body == kUndoAbsent) {
        // Removing a file that is already gone sets no error, so this also works when config.ini
        // was never written.
        fs::remove(pathOf(config), ec);
        if (ec) return out.refuse("Cannot remove " + config + ": " + ec.message());
        out.say("Removed " + config + "\n", false);
    } else if (body.substr(0, kUndoPresent.size()) == kUndoPresent) {
        body.remove_prefix(kUndoPresent.size());
        if (Error err = writeAll(config, std::string(body))) return out.refuse(err.message());
        out.say("Restored " + config + "\n", false);
    } else {
        return out.refuse(undoFile + " is no undo file of config.ini: " + config + " is left as it is");
    }
    // The undo file goes last: after a failed restore it is still there for another try.
    fs::remove(pathOf(undoFile), ec);
    if (ec) return out.refuse("Cannot remove " + undoFile + ": " + ec.message());
    return 0;
}

int discardAction(const Request& request, Output& out) {
    const std::vector<std::string>& args = request.args;
    std::error_code ec;
    // A file that does not exist counts as discarded.
    fs::remove(pathOf(args[1]), ec);
    if (ec) return out.refuse("Cannot remove " + args[1] + ": " + ec.message());
    return 0;
}

} // namespace vc::setup
