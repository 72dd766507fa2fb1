/*
 * Loads the configuration and reports on it: one row for the file, one for each known setting and
 * one for names that are not known. checkConfiguration drives this and returns the loaded values
 * with an endpoint that later checks may use; an empty endpoint tells them that there is nothing
 * to connect to. nearestName supplies the "did you mean" suggestions from an edit distance. rowIds
 * lists the row ids in report order and builds the config ones from the same settings table, so a
 * change to the ids or their order has to be made in both places.
 */
#include "checks.hpp"

#include "endpoint.hpp"
#include "ini.hpp"
#include "platform.hpp"
#include "reporter.hpp"
#include "serial_port_name.hpp"

#include <algorithm>
#include <cctype>

namespace vc::check {

namespace {

// The cast is needed because std::tolower is undefined for negative values, which a plain char
// gives for non-ASCII bytes where char is signed.
char lower(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }

// Edits (insert, delete, replace) between two names, letters compared without regard to case.
std::size_t distance(std::string_view a, std::string_view b) {
    // One row of the edit-distance table is enough. After round i, row[j] is the distance between
    // the first i letters of `a` and the first j letters of `b`; it starts as j, the insertions
    // needed to build `b` from nothing.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // `diagonal` keeps the value of the previous round one column to the left, which the
        // in-place update is about to overwrite.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t above = row[j];
            // Takes the cheapest of a deletion, an insertion and a replacement, the last being
            // free for equal letters. Two swapped letters cost two replacements: "prot" against
            // "port" gives 2.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Each section comes once, in the order of its first setting. nearestName settles ties by that
// order.
std::vector<std::string> sectionsOf(const std::vector<ConfigSetting>& settings) {
    std::vector<std::string> out;
    for (const SettingName& s : settings)
        if (std::find(out.begin(), out.end(), s.section) == out.end()) out.push_back(s.section);
    return out;
}

std::vector<std::string> keysOf(const std::vector<ConfigSetting>& settings, const std::string& section) {
    std::vector<std::string> out;
    for (const SettingName& s : settings)
        if (s.section == section) out.push_back(s.key);
    return out;
}

std::string quoted(const std::string& text) { return text.empty() ? "(empty)" : "\"" + text + "\""; }

// serverURL's parts that the service drops.
void checkServerURLParts(const std::string& serverURL, Row& row) {
    ServerAddress address;
    // An address that cannot be read gets no finding here; the serverURL branch of
    // checkConfiguration reports a refused address itself.
    if (readServerURL(serverURL, address)) return;
    const std::string dropped = droppedServerURLParts(address.parts);
    if (dropped.empty()) return;
    addFinding(row, Status::Warning,
               "the service drops " + dropped + " and posts to " + address.origin + "/api/dpnetwork",
               "write serverURL as " + address.origin + " (the service uses only its scheme, host and port)");
}

} // namespace

// On a tie the earlier name wins, because only a smaller distance replaces the best one. An empty
// list gives nothing.
std::optional<std::string> nearestName(std::string_view name, const std::vector<std::string>& known) {
    std::optional<std::string> best;
    std::size_t bestDistance = 0;
    for (const std::string& k : known) {
        std::size_t d = distance(name, k);
        if (!best || d < bestDistance) {
            best = k;
            bestDistance = d;
        }
    }
    // A typo changes a few letters: at most 2, or a third of a longer name.
    if (!best || bestDistance > std::max<std::size_t>(2, best->size() / 3)) return std::nullopt;
    // The limit depends on the length of the known name, not of the one typed: "port" allows 2
    // edits, while "checkCertificate" with 16 letters allows 16 / 3 = 5.
    return best;
}

// Pushes the same ids whether the file loads or not: config.file, the settings in table order,
// then config.names. `loaded` stays false on failure, and checkClientCertificate skips its work on
// that.
ConfigFindings checkConfiguration(const ConfigSource& source, std::vector<Row>& rows) {
    ConfigFindings out;
    const std::string& path = source.path;
    const std::vector<ConfigSetting>& settings = configSettings();
    std::vector<SettingName> fromFile;
    // `fromFile` receives the settings whose values were taken from the file; those left out of it
    // are shown as defaults.
    if (Error err = loadConfig(path, out.conf, &fromFile)) {
        const std::string& text = err.message();
        std::string fix = "correct the file at the place named, or compare it with config.example.ini";
        // The fix is chosen by the wording of the error. If loadConfig words its messages
        // differently, these tests stop matching and the general fix is shown instead.
        if (text.find("UTF-16") != std::string::npos)
            fix = "save the file as UTF-8 (Notepad: Save as, Encoding UTF-8)";
        else if (text.starts_with("open "))
            fix = "create " + path + " (config.example.ini shows every key), or name another file with "
                  "-config FILE; the service ends at its start while it cannot read this file";
        rows.push_back({"config.file", Status::Error,
                        "the service cannot read " + path + " (" + source.reason + "): " + text, fix});
        // A skipped row for each setting tells the reader that it was not judged, where a missing
        // row could pass for a good one.
        const std::string why = "not checked: the configuration file cannot be read";
        for (const ConfigSetting& s : settings)
            rows.push_back({"config." + s.section + "." + s.key, Status::Skipped, why, ""});
        rows.push_back({"config.names", Status::Skipped, why, ""});
        return out;
    }
    out.loaded = true;
    rows.push_back({"config.file", Status::Ok, "read " + path + " (" + source.reason + ") as the service reads it", ""});

    const Config& c = out.conf;
    IniFile ini;
    ini.load(path); // read above already; only for the names and the raw values
    std::string text;
    std::vector<CutValue> cuts;
    // readFile returns an error that is true on failure. The cuts then stay empty and the comment
    // warnings are left out, but the other checks go on.
    if (!platform::readFile(path, text)) cuts = cutValues(text);
    for (const ConfigSetting& s : settings) {
        bool inFile = std::find(fromFile.begin(), fromFile.end(), s) != fromFile.end();
        Row row{"config." + s.section + "." + s.key, Status::Ok,
                s.key + " = " + quoted(settingText(c, s)) + (inFile ? " (file)" : " (default)"), ""};
        std::optional<std::string> raw = ini.value(s.section, s.key);
        // The raw text is in the file, yet loadConfig did not list the setting as taken from it.
        // For a flag this means the text was no usable true or false, and the value shown is the
        // default.
        if (raw && !inFile && s.kind == SettingKind::Flag) {
            row.status = Status::Warning;
            row.found += "; the file's value " + quoted(*raw) + " is not usable and is ignored";
            row.fix = "write true or false (also yes/no, on/off, 1/0)";
        }
        // The tests run from missing to unparsable to wrong scheme to unencrypted, each relying on
        // the ones before it: the scheme can be asked for only once formEndpoint has filled the
        // endpoint.
        if (s.key == "serverURL") {
            if (c.serverURL.empty()) {
                row.status = Status::Error;
                row.found = "serverURL is not set: the service starts but sends nothing, and logs \"REST "
                            "API adresa nezacina http:// nebo https://\" at its first health report";
                row.fix = "set serverURL in [global], e.g. serverURL = https://server.example.org, and "
                          "restart the service";
            } else if (Error err = formEndpoint(c.serverURL, c.clientID, out.endpoint)) {
                // Cleared on each refusal, since checks that connect take a filled endpoint as
                // usable.
                out.endpoint.clear();
                row.status = Status::Error;
                row.found += ": the service refuses it: " + err.message() +
                             "; it ends at its start (\"Can not parse ServerURL:\" in its log)";
                row.fix = "write the server's address as https://host[:port]";
            } else if (endpointScheme(out.endpoint) == EndpointScheme::Unsupported) {
                out.endpoint.clear();
                row.status = Status::Error;
                row.found += ": the service runs but sends nothing to it and logs \"REST API adresa "
                             "nezacina http:// nebo https://\" (it must start with http:// or https://, "
                             "in lower case)";
                row.fix = "write the server's address as https://host[:port]";
            } else if (endpointScheme(out.endpoint) == EndpointScheme::Plain) {
                // Plain http is a warning and keeps its endpoint, because the service does post to
                // it.
                row.status = Status::Warning;
                row.found += ": reports go unencrypted";
                row.fix = "use https:// unless the server is on this machine";
            }
            // Dropped parts are worth a finding only when the service uses the address at all; for
            // a refused one the error above is enough.
            if (!out.endpoint.empty()) checkServerURLParts(c.serverURL, row);
        } else if (s.key == "clientID" && c.clientID.empty()) {
            row.status = Status::Error;
            row.found = "clientID is not set: the server cannot tell this workstation's reports apart";
            row.fix = "set clientID in [global] to this workstation's name as the server knows it";
        } else if (s.key == "checkCertificate" && !c.checkCertificate) {
            row.status = Status::Warning;
            row.found += ": the server's certificate is not verified";
            row.fix = "set checkCertificate = true once the server's certificate is trusted by this machine";
        } else if (s.kind == SettingKind::Port) {
            const ConfigSetting* flag = findSetting(s.section, "enabled");
            // A section without an "enabled" setting counts as disabled here. The flag is compared
            // in the text form of settingText, so that has to stay "true".
            const bool enabled = flag && settingText(c, *flag) == "true";
            // How much a port matters depends on the flag. An empty port is an error when enabled
            // and passes when disabled; an unusable name is an error or just a warning; whether
            // the port exists now is asked only when enabled, as a disabled device may well be
            // unplugged.
            const std::string port = settingText(c, s);
            if (enabled && port.empty()) {
                row.status = Status::Error;
                row.found = "[" + s.section + "] is enabled but names no port";
                row.fix = "set port to the device's serial port (see serial.ports below)";
            } else if (Error err = checkSerialPortName(port); err && !port.empty()) {
                // The service's own rule: it never opens such a name.
                row.status = enabled ? Status::Error : Status::Warning;
                row.found += ": " + err.message();
                row.fix = "name a serial port (see serial.ports below)";
            } else if (enabled && !serialPortExists(port)) {
                row.status = Status::Error;
                row.found += ": no such serial port on this machine now";
                row.fix = "plug the device in, or name one of the ports listed in serial.ports";
            }
        }
        // Comes after the branches above because some of them assign `found`, `fix` and `status`
        // outright and would wipe out findings added earlier.
        checkReading(s, c, cuts, row);
        rows.push_back(std::move(row));
    }

    // Names the service does not read: typos are silently ignored by it.
    const std::vector<std::string> sections = sectionsOf(settings);
    std::vector<std::string> unknown;
    for (const IniFile::SectionNames& names : ini.names()) {
        if (names.section == IniFile::kDefaultSection) continue; // values for references only
        // An unknown section is reported once and its keys are not gone through, since there is no
        // list of settings to compare them with.
        if (std::find(sections.begin(), sections.end(), names.section) == sections.end()) {
            std::string text = "[" + names.section + "]: not a section";
            if (auto near = nearestName(names.section, sections)) text += "; did you mean [" + *near + "]?";
            unknown.push_back(text + " (its keys are ignored)");
            continue;
        }
        const std::vector<std::string> keys = keysOf(settings, names.section);
        for (const std::string& key : names.keys) {
            // The match here is exact, while nearestName ignores case. So "clientid" is reported
            // as unknown and gets "clientID" as its suggestion at distance 0.
            if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
            std::string text = "`" + key + "`: not a setting";
            if (auto near = nearestName(key, keys)) text += "; did you mean `" + *near + "`?";
            else text += " of [" + names.section + "]";
            unknown.push_back(text);
        }
    }
    if (unknown.empty()) {
        rows.push_back({"config.names", Status::Ok, "every section and key is one the service reads", ""});
    } else {
        std::string found;
        // Makes one text of separate sentences: an entry that ends in its "did you mean" question
        // keeps the question mark, the others get a full stop.
        for (const std::string& u : unknown) found += (found.empty() ? "" : " ") + u + (u.ends_with('?') ? "" : ".");
        rows.push_back({"config.names", Status::Warning, found,
                        "correct the names (they are case-sensitive); the service ignores them"});
    }
    return out;
}

} // namespace vc::check

namespace vc::check {

// The fixed names below have to equal the ids that the checks push; "server.clientCertificate",
// for one, is spelled out again as kRowId beside its check.
std::vector<std::string> rowIds() {
    std::vector<std::string> ids = {"config.file"};
    for (const ConfigSetting& s : configSettings()) ids.push_back("config." + s.section + "." + s.key);
    ids.push_back("config.names");
    // Moving empties the strings of the vector that serviceRowIds returns, so that must be a
    // vector made for this call and not a shared one.
    for (std::string& id : serviceRowIds()) ids.push_back(std::move(id));
    ids.push_back("service.log");
    for (const char* id : {"server", "server.proxy", "server.resolve", "server.connect", "server.tls",
                           "server.certificate", "server.health", "server.clientCertificate", "serial.ports", "serial.codeReader",
                           "serial.irtemp", "reader", "eventlog"})
        ids.push_back(id);
    return ids;
}

} // namespace vc::check
