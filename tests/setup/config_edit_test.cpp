// config.ini edits made for the installer: the two keys set, every other byte kept, and the
// result read back by the configuration reader.
#include "config_edit.hpp"

#include "ini.hpp"
#include "serial_port_name.hpp"
#include "url_refusals.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using vc::setup::Setting;

// When both keys are missing, the expected file has clientID above serverURL, the reverse of this
// order. That fits settings applied one after the other, each new line going directly below the
// section header.
const std::vector<Setting> kBoth = {{"serverURL", "https://new.example:8443"}, {"clientID", "desk-7"}};

// One edit of the [global] section. Both texts are whole files compared byte for byte, so line
// ends and the byte-order mark count too.
struct EditCase {
    const char* what;
    std::string before;
    std::vector<Setting> settings;
    std::string after;
};

// Checks each edit twice: the output text against the expected file, then the settings as the
// reader sees them. The second check ties the edit to the reader's rules. With clientID = a in one
// [global] and b in a later one, only b becomes c; replacing a instead would leave b in force.
TEST(ConfigEdit, SetsKeysAndKeepsTheRest) {
    // A replaced line is written anew as key = value, so its trailing comment, indentation, colon
    // or key quotes go. Names must match exactly: Global, ClientID and [ global ] are different
    // names, and the edit adds its own line or section beside them. A section appended after a
    // last line without line end needs that line end first, or the header would run into the old
    // value. Old values over several lines go completely, or their remainder would be left as
    // stray lines.
    const EditCase cases[] = {
        {"example file: both lines replaced in place",
         "# Example\n[global]\nserverURL = http://127.0.0.1:8080 ; where to report\nclientID = workstation-1\n"
         "checkCertificate = true\n\n[desko]\nenabled = false\n",
         kBoth,
         "# Example\n[global]\nserverURL = https://new.example:8443\nclientID = desk-7\n"
         "checkCertificate = true\n\n[desko]\nenabled = false\n"},
        {"CRLF line ends and byte-order mark kept",
         "\xEF\xBB\xBF[global]\r\nserverURL = http://a\r\nclientID = b\r\n[irtemp]\r\nport = COM4\r\n",
         kBoth,
         "\xEF\xBB\xBF[global]\r\nserverURL = https://new.example:8443\r\nclientID = desk-7\r\n[irtemp]\r\nport = COM4\r\n"},
        {"only the given key changes",
         "[global]\nserverURL = http://a\nclientID = b\n",
         {{"clientID", "c"}},
         "[global]\nserverURL = http://a\nclientID = c\n"},
        {"missing keys go below the section header, with the file's line ends",
         "[desko]\r\nenabled = true\r\n[global]\r\ncheckCertificate = false\r\n",
         kBoth,
         "[desko]\r\nenabled = true\r\n[global]\r\nclientID = desk-7\r\nserverURL = https://new.example:8443\r\n"
         "checkCertificate = false\r\n"},
        {"missing section appended, also after a last line without line end",
         "[desko]\nenabled = true",
         {{"clientID", "c"}},
         "[desko]\nenabled = true\n[global]\nclientID = c\n"},
        {"header on the last line without line end",
         "[global]",
         {{"clientID", "c"}},
         "[global]\nclientID = c\n"},
        {"a repeated key: the last one (the one in force) is replaced",
         "[global]\nclientID = a\n[desko]\nenabled = false\n[global]\nclientID = b\n",
         {{"clientID", "c"}},
         "[global]\nclientID = a\n[desko]\nenabled = false\n[global]\nclientID = c\n"},
        {"same key in other sections and other spellings untouched",
         "[desko]\nclientID = x\n[Global]\nclientID = y\n[global]\nClientID = z\n",
         {{"clientID", "c"}},
         "[desko]\nclientID = x\n[Global]\nclientID = y\n[global]\nclientID = c\nClientID = z\n"},
        {"blanks inside the brackets make another section",
         "[ global ]\nclientID = y\n",
         {{"clientID", "c"}},
         "[ global ]\nclientID = y\n[global]\nclientID = c\n"},
        {"colon delimiter, indentation and quoted key",
         "[global]\n  serverURL: http://a\n\"clientID\" = b\n",
         kBoth,
         "[global]\nserverURL = https://new.example:8443\nclientID = desk-7\n"},
        {"continuation lines of the old value go with it",
         "[global]\nclientID = a\\\n   b\\\n   c\ncheckCertificate = true\n",
         {{"clientID", "c"}},
         "[global]\nclientID = c\ncheckCertificate = true\n"},
        {"a back-quoted value over several lines goes with it",
         "[global]\nclientID = `a\nb\nc`\ncheckCertificate = true\n",
         {{"clientID", "c"}},
         "[global]\nclientID = c\ncheckCertificate = true\n"},
        {"comment characters in a value: back-quoted",
         "[global]\nclientID = a\n",
         {{"clientID", "desk;7 #2"}},
         "[global]\nclientID = `desk;7 #2`\n"},
        {"outer blanks and a quote pair: back-quoted",
         "[global]\nclientID = a\n",
         {{"clientID", " \"x\" "}},
         "[global]\nclientID = ` \"x\" `\n"},
        {"UTF-8 value written as is",
         "[global]\nclientID = a\n",
         {{"clientID", "P\xC5\x99\xC3\xADjem 1"}},
         "[global]\nclientID = P\xC5\x99\xC3\xADjem 1\n"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        vc::Error err = vc::setup::setValues(c.before, "global", c.settings, out);
        ASSERT_FALSE(err) << err.message();
        EXPECT_EQ(out, c.after);
        vc::IniFile ini;
        ASSERT_FALSE(ini.parse(out));
        // The reader must return the value without the back quotes added for writing: desk;7 #2 is
        // stored between them and read back bare. They keep ; and # from starting a comment and
        // protect outer blanks.
        for (const Setting& s : c.settings) EXPECT_EQ(ini.value("global", s.key), s.value) << s.key;
    }
}

// Edits that must fail as a whole, because the file cannot be parsed or the new value would not
// read back unchanged. With x = 1 in the section, a%(x)sb would come back as a1b.
TEST(ConfigEdit, RefusesWhatCannotBeDoneSoundly) {
    struct Refusal {
        const char* what;
        std::string before;
        Setting setting;
        // Compared only as a beginning; the second case leaves the reader's own reason after the
        // colon open.
        std::string message;
    };
    const Refusal cases[] = {
        {"a file the reader refuses", "[global\nclientID = a\n", {"clientID", "c"},
         "it cannot be read: unclosed section: [global"},
        {"a UTF-16 file", "\xFF\xFE[\0g\0", {"clientID", "c"}, "it cannot be read: "},
        {"a value the reader would expand", "[global]\nx = 1\n", {"clientID", "a%(x)sb"},
         "clientID cannot be written so that it reads back unchanged: a%(x)sb"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        // Preset so that a failing setValues which clears the output or writes part of it is
        // noticed.
        std::string out = "untouched";
        vc::Error err = vc::setup::setValues(c.before, "global", {c.setting}, out);
        ASSERT_TRUE(err);
        EXPECT_EQ(err.message().substr(0, c.message.size()), c.message);
        EXPECT_EQ(out, "untouched");
    }
}

// Calls the two value rules directly, without a file. In these cases an address needs http or
// https, in either letter case, and a host; a path and query do no harm. A client ID needs
// something other than blanks and may not hold a tab or carriage return. A semicolon passes, since
// setValues back-quotes such values.
TEST(ConfigEdit, InstallerRulesForTheValues) {
    struct Rule {
        const char* value;
        bool url;     // serverURL rule (else clientID)
        bool accepted;
    };
    const Rule cases[] = {
        {"http://server", true, true},
        {"https://server.example:8443/ignored/path?q", true, true},
        {"HTTPS://Server", true, true},
        {"", true, false},
        {"server.example", true, false},
        {"ftp://server", true, false},
        {"http://", true, false},
        {"https:///path", true, false},
        {"http://ser ver", true, false},
        {"http://server\n", true, false},
        // Addresses the service does not start with.
        {"http://a:b", true, false},
        {"https://[::1", true, false},
        {"desk-7", false, true},
        {"P\xC5\x99\xC3\xADjem 1", false, true},
        {"a;b", false, true},
        {"", false, false},
        {"   ", false, false},
        {"a\tb", false, false},
        {"a\rb", false, false},
    };
    for (const Rule& c : cases) {
        SCOPED_TRACE(std::string(c.url ? "serverURL " : "clientID ") + "\"" + c.value + "\"");
        vc::Error err = c.url ? vc::setup::checkServerURL(c.value) : vc::setup::checkClientID(c.value);
        EXPECT_EQ(!err, c.accepted) << err.message();
        if (err) {
            EXPECT_NE(err.message().find(c.url ? "(serverURL)" : "(clientID)"), std::string::npos);
        }
    }
}

// Every serverURL the service refuses at start is refused before anything is written, with the
// service's own reason.
class InstallerServerURL : public testing::TestWithParam<vctest::UrlRefusal> {};

// Runs once for each entry of the shared refusal table. The reason is searched for inside the
// message, not compared with all of it, because the installer's text also names the key.
TEST_P(InstallerServerURL, RefusesWhatTheServiceDoesNotStartWith) {
    const vctest::UrlRefusal& c = GetParam();
    vc::Error err = vc::setup::checkServerURL(c.text);
    ASSERT_TRUE(err);
    EXPECT_NE(err.message().find("(serverURL)"), std::string::npos) << err.message();
    EXPECT_NE(err.message().find(c.error), std::string::npos) << err.message();
    std::vector<vc::setup::Change> changes;
    // The same address must be refused on the installer's own path, and with no change recorded,
    // so that a caller has nothing to apply.
    EXPECT_TRUE(vc::setup::installerChanges("serverURL", c.text, changes));
    EXPECT_TRUE(changes.empty());
}

// Each table entry becomes a test of its own, so an ASSERT that ends one leaves the others
// running.
INSTANTIATE_TEST_SUITE_P(UrlRefusals, InstallerServerURL, testing::ValuesIn(vctest::allUrlRefusals()));

// The installer's device and certificate keys: what each value turns into in config.ini,
// applied to the example file's layout, and which values are refused before anything is written.
TEST(ConfigEdit, InstallerKeysSetTheirSections) {
    // Only irtemp starts enabled, so switching a device on and switching one off both show as a
    // difference from this text.
    const std::string example =
        "[global]\nserverURL = http://a\nclientID = b\ncheckCertificate = true\n\n"
        "[desko]\nenabled = false\n\n[codeReader]\nenabled = false\nport = COM3\n\n"
        "[irtemp]\nenabled = true\nport = COM4\n";
    struct KeyCase {
        // The installer's name for the setting, not always the key in the file: codeReaderPort
        // sets enabled and port in [codeReader], while port itself is refused as unknown.
        const char* name;
        const char* value;
        const char* error;   // beginning of the refusal, or nullptr when accepted
        std::string after;   // the whole example after the change, or a part of it that must appear
    };
    // Windows' rule for serial port names (COMn and \\.\COMn only); Linux takes device paths.
    const bool comPortsOnly = bool(vc::checkSerialPortName("/dev/ttyUSB0"));
    // Switch words are normalised: Off is written as false, YES and 1 as true. Port names keep
    // their spelling, as com12 does. Empty text depends on the key: checkCertificate refuses it,
    // irtempPort sets enabled = false and leaves port = COM4 in place, and clientCertificate is
    // written with an empty value. Ports with line breaks, quotes or comment characters are
    // refused instead of quoted; COM3 followed by a line break and [global] would otherwise put a
    // section header into the file.
    const KeyCase cases[] = {
        {"checkCertificate", "false", nullptr,
         "[global]\nserverURL = http://a\nclientID = b\ncheckCertificate = false\n\n"
         "[desko]\nenabled = false\n\n[codeReader]\nenabled = false\nport = COM3\n\n"
         "[irtemp]\nenabled = true\nport = COM4\n"},
        {"checkCertificate", "Off", nullptr, "checkCertificate = false"},
        {"checkCertificate", "YES", nullptr, "checkCertificate = true"},
        {"checkCertificate", "", "The certificate check (checkCertificate) must be true or false", ""},
        {"checkCertificate", "nope", "The certificate check (checkCertificate) must be true or false", ""},
        {"desko", "1", nullptr,
         "[global]\nserverURL = http://a\nclientID = b\ncheckCertificate = true\n\n"
         "[desko]\nenabled = true\n\n[codeReader]\nenabled = false\nport = COM3\n\n"
         "[irtemp]\nenabled = true\nport = COM4\n"},
        {"desko", "0", nullptr, "[desko]\nenabled = false\n"},
        {"desko", "true", nullptr, "[desko]\nenabled = true\n"},
        {"desko", "2", "The document reader setting (desko) must be true or false", ""},
        {"codeReaderPort", "COM7", nullptr,
         "[global]\nserverURL = http://a\nclientID = b\ncheckCertificate = true\n\n"
         "[desko]\nenabled = false\n\n[codeReader]\nenabled = true\nport = COM7\n\n"
         "[irtemp]\nenabled = true\nport = COM4\n"},
        {"codeReaderPort", "com12", nullptr, "[codeReader]\nenabled = true\nport = com12\n"},
        {"codeReaderPort", "\\\\.\\COM10", nullptr, "port = \\\\.\\COM10\n"},
        // A device path: Linux's port name; on Windows no serial port (the service's own rule).
        {"codeReaderPort", "/dev/ttyUSB0",
         comPortsOnly ? "The scanner's port (codeReaderPort) \"/dev/ttyUSB0\" is not a serial port name" : nullptr,
         comPortsOnly ? "" : "port = /dev/ttyUSB0\n"},
        {"codeReaderPort", "\\\\server\\share",
         comPortsOnly ? "The scanner's port (codeReaderPort) \"\\\\server\\share\" is not a serial port name" : nullptr,
         comPortsOnly ? "" : "port = \\\\server\\share\n"},
        {"irtempPort", "", nullptr,
         "[global]\nserverURL = http://a\nclientID = b\ncheckCertificate = true\n\n"
         "[desko]\nenabled = false\n\n[codeReader]\nenabled = false\nport = COM3\n\n"
         "[irtemp]\nenabled = false\nport = COM4\n"},
        {"irtempPort", "ttyACM0",
         comPortsOnly ? "The thermometer's port (irtempPort) \"ttyACM0\" is not a serial port name" : nullptr,
         comPortsOnly ? "" : "[irtemp]\nenabled = true\nport = ttyACM0\n"},
        {"irtempPort", "COM0", "The thermometer's port (irtempPort) is not a port number from 1 up", ""},
        {"irtempPort", "COM3 ; x", "The thermometer's port (irtempPort) contains a character", ""},
        {"irtempPort", "COM3\r\n[global]", "The thermometer's port (irtempPort) contains a character", ""},
        {"codeReaderPort", "a`b", "The scanner's port (codeReaderPort) contains a character", ""},
        {"codeReaderPort", "a%(x)s", "The scanner's port (codeReaderPort) contains a character", ""},
        {"codeReaderPort", "port\\", "The scanner's port (codeReaderPort) ends with a backslash", ""},
        {"codeReaderPort", "\"COM3\"", "The scanner's port (codeReaderPort) contains a character", ""},
        {"codeReaderPort", "x=y", "The scanner's port (codeReaderPort) contains a character", ""},
        {"clientCertificate", "LocalMachine\\My\\3A1F0C7E9B2D4C6A8E0F1B3D5C7A9E1F2B4D6C8A", nullptr,
         "clientCertificate = LocalMachine\\My\\3A1F0C7E9B2D4C6A8E0F1B3D5C7A9E1F2B4D6C8A\n"},
        {"clientCertificate", "", nullptr, "clientCertificate ="},
        {"clientCertificate", "3A1F0C7E9B2D4C6A8E0F1B3D5C7A9E1F2B4D6C8A",
         "The client certificate (clientCertificate) is not a certificate of the machine's store", ""},
        {"clientCertificate", "LocalMachine\\My\\3A1F 0C7E", "The client certificate (clientCertificate) is not", ""},
        {"clientKey", "/etc/k.pem", "Unknown setting clientKey", ""},
        {"port", "COM3", "Unknown setting port", ""},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = \"" + c.value + "\"");
        std::vector<vc::setup::Change> changes;
        vc::Error err = vc::setup::installerChanges(c.name, c.value, changes);
        if (c.error) {
            ASSERT_TRUE(err);
            EXPECT_EQ(err.message().substr(0, std::string(c.error).size()), c.error);
            EXPECT_TRUE(changes.empty());
            // Refused cases stop here, so their empty after never reaches front() below, which is
            // undefined on an empty string. An accepted case must therefore give a non-empty
            // after.
            continue;
        }
        ASSERT_FALSE(err) << err.message();
        std::string out;
        ASSERT_FALSE(vc::setup::applyChanges(example, changes, out));
        // An expected text beginning with [global] is taken as the whole file, which also shows
        // that the other sections stayed as they were. Anything else, such as port = /dev/ttyUSB0,
        // only has to occur somewhere, so a fragment must not begin with [global].
        if (c.after.front() == '[' && c.after.find("[global]") == 0) EXPECT_EQ(out, c.after);
        else EXPECT_NE(out.find(c.after), std::string::npos) << out;
        vc::IniFile ini;
        ASSERT_FALSE(ini.parse(out));
        // Section and key come from the change itself, because the installer's name does not give
        // them: irtempPort is read back as port and enabled in irtemp.
        for (const vc::setup::Change& ch : changes) EXPECT_EQ(ini.value(ch.section, ch.key), ch.value) << ch.key;
    }
}

} // namespace
