#pragma once
// Editing config.ini for the installer: keys of one section are set while every other line
// of the file stays as it is, and the result must read back with the configuration reader.
#include "error.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace vc::setup {

struct Setting {
    std::string key;
    std::string value;
};

// One key of one section to set.
struct Change {
    std::string section;
    std::string key;
    std::string value;
};

// Sets each key of the section to its value and returns the new text in out. The last line
// that gives the key in that section (with its continuation lines) is replaced; a missing
// key is added below the section's first header; a missing section is added at the end.
// Values are written plain, or back-quoted when that is what reads back unchanged. Fails
// when the text does not parse, or a value cannot be written so that it reads back as given.
Error setValues(std::string_view text, std::string_view section, const std::vector<Setting>& settings,
                std::string& out);

// setValues with each key in its own section, applied in order.
Error applyChanges(std::string_view text, const std::vector<Change>& changes, std::string& out);

// The installer's rules for the values it writes. A serverURL must be one the service starts
// with (readServerURL, the service's own rule at start), and besides name a server by http://
// or https:// (the scheme the reporter posts to) without blanks or control characters.
Error checkServerURL(std::string_view value);
Error checkClientID(std::string_view value);
// The desk's certificate as the Windows installers set it: LocalMachine\My\ and the SHA-1
// thumbprint (checkMachineStoreForm), or nothing for none.
Error checkClientCertificate(std::string_view value);
Error checkPort(std::string_view value, std::string_view what);

// The names the installer may give on the helper's command line, in the order they are
// applied, and the environment variable that carries each one's value: the settings of the
// service's table (configSettings) that have an installer name, VC_SETUP_ and the name in
// capitals.
struct InstallerKey {
    std::string name;
    std::string variable;
};
const std::vector<InstallerKey>& installerKeys();

// The file changes that the installer's key `name` with `value` stands for, appended to
// `changes` after checking the value; what it sets follows the setting's kind:
//   serverURL, clientID   [global] as given (checkServerURL, checkClientID)
//   clientCertificate     [global] as given (checkClientCertificate); empty: none
//   checkCertificate      [global] checkCertificate = true/false (any boolean spelling given)
//   desko                 [desko] enabled = true/false
//   codeReaderPort        non-empty: [codeReader] port = value and enabled = true;
//                         empty: [codeReader] enabled = false, the port kept
//   irtempPort            the same for [irtemp]
Error installerChanges(std::string_view name, std::string_view value, std::vector<Change>& changes);

} // namespace vc::setup
