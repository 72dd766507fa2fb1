// The configuration file mapped onto the configuration record: sections and keys by exact
// name, defaults where the file supplies nothing usable, and the end of the process with
// exit code 1 when the file cannot be read.
#include "config.hpp"
#include "log.hpp"
#include "log_capture.hpp"
#include "platform.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace std::string_literals;

namespace vc {
namespace {

// Compares field by field, so a field added to Config must be added here and in show; otherwise a
// wrong value in it passes the tests that compare whole records.
bool operator==(const Config& a, const Config& b) {
    return a.serverURL == b.serverURL && a.clientID == b.clientID &&
           a.checkCertificate == b.checkCertificate && a.clientCertificate == b.clientCertificate &&
           a.clientKey == b.clientKey && a.desko.enabled == b.desko.enabled &&
           a.codeReader.enabled == b.codeReader.enabled && a.codeReader.port == b.codeReader.port &&
           a.irtemp.enabled == b.irtemp.enabled && a.irtemp.port == b.irtemp.port;
}

// Puts the text values in brackets, so that an empty value or a stray blank at either end is
// visible in a failure message.
std::string show(const Config& c) {
    auto b = [](bool v) { return v ? "true" : "false"; };
    return "ServerURL=[" + c.serverURL + "] ClientID=[" + c.clientID + "] CheckCertificate=" +
           b(c.checkCertificate) + " ClientCertificate=[" + c.clientCertificate + "] ClientKey=[" + c.clientKey +
           "] Desko.Enabled=" + b(c.desko.enabled) +
           " CodeReader.Enabled=" + b(c.codeReader.enabled) + " CodeReader.Port=[" +
           c.codeReader.port + "] Irtemp.Enabled=" + b(c.irtemp.enabled) + " Irtemp.Port=[" +
           c.irtemp.port + "]";
}

// One file text and the record it must give. The name becomes part of the test's name, so it has
// to be unique in the table and made of letters, digits and underscores.
struct MapCase {
    const char* name;
    std::string text;
    // A null function means the text must leave the defaults untouched, which is how the table
    // states that an input is ignored.
    std::function<void(Config&)> want; // applied to a record with the defaults
};

// googletest picks this overload by argument type and prints a failing parameter as its name;
// without it the struct would be shown as raw bytes.
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

class iniConfig : public ::testing::TestWithParam<MapCase> {};

// Each case goes through a real file. The expected record starts from the same defaults as the
// loaded one and gets only the changes the case names, so a setting changed by mistake fails as
// surely as one that was missed.
TEST_P(iniConfig, Maps) {
    const MapCase& c = GetParam();
    test::TempDir tmp;
    std::string path = tmp.write("config.ini", c.text);
    Config got;
    Error err = loadConfig(path, got);
    ASSERT_FALSE(err) << err.message();
    Config want;
    // Calling an empty std::function throws std::bad_function_call, so the cases with nullptr skip
    // this step.
    if (c.want) c.want(want);
    EXPECT_TRUE(got == want) << "got:  " << show(got) << "\nwant: " << show(want);
}

// Turns the three devices on with three spellings, true, yes and on, so one file covers them
// together. It must stay defined above kMapCases: objects in one source file are initialised in
// order of definition, and the table copies this string.
const std::string kFull = "[global]\n"
                          "serverURL = https://server.example:8443/app\n"
                          "clientID = ws-7\n"
                          "checkCertificate = false\n"
                          "[desko]\nenabled = true\n"
                          "[codeReader]\nenabled = yes\nport = COM3\n"
                          "[irtemp]\nenabled = on\nport = COM4\n";

// The record that kFull and its variants must give: CRLF line ends, a leading byte order mark,
// another order of sections. The client certificate and key are not in those texts and keep their
// defaults.
void fullRecord(Config& c) {
    c.serverURL = "https://server.example:8443/app";
    c.clientID = "ws-7";
    c.checkCertificate = false;
    c.desko.enabled = true;
    c.codeReader.enabled = true;
    c.codeReader.port = "COM3";
    c.irtemp.enabled = true;
    c.irtemp.port = "COM4";
}

// The quoting cases show the order of parsing. In "abc;def" with plain double quotes the semicolon
// starts a comment before the quotes are looked at, so what remains is a lone opening quote and
// abc. Backquotes and triple quotes protect the semicolon and give abc;def. References are
// resolved after reading: COM%(n)s gives COM3 although n = 3 stands on the line below it, and a
// name missing from the section is taken from the lines above the first header.
const MapCase kMapCases[] = {
    {"global_header_only", "[global]\n", nullptr},
    {"empty_file", "", nullptr},
    {"full_file", kFull, fullRecord},
    {"full_file_crlf",
     "[global]\r\nserverURL = https://server.example:8443/app\r\nclientID = ws-7\r\n"
     "checkCertificate = false\r\n[desko]\r\nenabled = true\r\n[codeReader]\r\nenabled = yes\r\n"
     "port = COM3\r\n[irtemp]\r\nenabled = on\r\nport = COM4\r\n",
     fullRecord},
    {"utf8_bom_same_as_without", "\xEF\xBB\xBF" + kFull, fullRecord},
    {"sections_in_other_order",
     "[irtemp]\nport = COM4\nenabled = on\n[codeReader]\nport = COM3\nenabled = yes\n"
     "[desko]\nenabled = true\n[global]\ncheckCertificate = false\nclientID = ws-7\n"
     "serverURL = https://server.example:8443/app\n",
     fullRecord},

    // checkCertificate.
    {"check_no", "[global]\ncheckCertificate = no\n", [](Config& c) { c.checkCertificate = false; }},
    {"check_off", "[global]\ncheckCertificate = off\n", [](Config& c) { c.checkCertificate = false; }},
    {"check_0", "[global]\ncheckCertificate = 0\n", [](Config& c) { c.checkCertificate = false; }},
    {"check_False", "[global]\ncheckCertificate = False\n",
     [](Config& c) { c.checkCertificate = false; }},
    {"check_maybe_stays_on", "[global]\ncheckCertificate = maybe\n", nullptr},
    {"check_empty_stays_on", "[global]\ncheckCertificate =\n", nullptr},
    {"check_missing_stays_on", "[global]\nserverURL = http://h\n",
     [](Config& c) { c.serverURL = "http://h"; }},
    {"check_quoted_no", "[global]\ncheckCertificate = \"no\"\n",
     [](Config& c) { c.checkCertificate = false; }},
    {"check_no_with_comment", "[global]\ncheckCertificate = no ; test server\n",
     [](Config& c) { c.checkCertificate = false; }},

    // The client certificate: a store path's backslashes and a file path are taken as written.
    {"client_certificate_store",
     "[global]\nclientCertificate = LocalMachine\\My\\0123456789abcdef0123456789ABCDEF01234567\n",
     [](Config& c) { c.clientCertificate = "LocalMachine\\My\\0123456789abcdef0123456789ABCDEF01234567"; }},
    {"client_certificate_files",
     "[global]\nclientCertificate = /etc/valdorin-client/desk.pem\nclientKey = /etc/valdorin-client/desk.key\n",
     [](Config& c) {
         // The path comes through unchanged; loading only records it, and this case needs no such
         // file on the test machine.
         c.clientCertificate = "/etc/valdorin-client/desk.pem";
         c.clientKey = "/etc/valdorin-client/desk.key";
     }},
    {"client_certificate_empty_is_none", "[global]\nclientCertificate =\nclientKey =\n", nullptr},

    // enabled.
    {"desko_Yes", "[desko]\nenabled = Yes\n", [](Config& c) { c.desko.enabled = true; }},
    {"desko_YES", "[desko]\nenabled = YES\n", [](Config& c) { c.desko.enabled = true; }},
    {"desko_yES_ignored", "[desko]\nenabled = yES\n", nullptr},
    {"desko_enabled_in_global_ignored", "[global]\nenabled = true\n", nullptr},
    {"enabled_false_explicit", "[desko]\nenabled = false\n[irtemp]\nenabled = OFF\n", nullptr},

    // clientID and comments.
    {"client_semicolon_cut", "[global]\nclientID = abc;def\n", [](Config& c) { c.clientID = "abc"; }},
    {"client_backquoted", "[global]\nclientID = `abc;def`\n",
     [](Config& c) { c.clientID = "abc;def"; }},
    {"client_triple_quoted", "[global]\nclientID = \"\"\"abc;def\"\"\"\n",
     [](Config& c) { c.clientID = "abc;def"; }},
    {"client_double_quoted_cut_first", "[global]\nclientID = \"abc;def\"\n",
     [](Config& c) { c.clientID = "\"abc"; }},
    {"client_single_quoted", "[global]\nclientID = 'ws 7'\n", [](Config& c) { c.clientID = "ws 7"; }},
    {"client_bytes_kept", "[global]\nclientID = pracovi\xC5\xA1t\xC4\x9B%20\\1\n",
     [](Config& c) { c.clientID = "pracovi\xC5\xA1t\xC4\x9B%20\\1"; }},

    // Delimiters, names and sections.
    {"server_colon", "[global]\nserverURL: http://h:8080\n",
     [](Config& c) { c.serverURL = "http://h:8080"; }},
    {"server_equals", "[global]\nserverURL = http://h:8080\n",
     [](Config& c) { c.serverURL = "http://h:8080"; }},
    {"server_twice_second_counts", "[global]\nserverURL = http://one\nserverURL = http://two\n",
     [](Config& c) { c.serverURL = "http://two"; }},
    {"global_twice_continues", "[global]\nserverURL = http://h\n[desko]\n[global]\nclientID = x\n",
     [](Config& c) {
         // Read before [desko] came in between; the second [global] header adds to the section and
         // does not start it afresh.
         c.serverURL = "http://h";
         c.clientID = "x";
     }},
    {"Global_capital_ignored", "[Global]\nserverURL = http://h\ncheckCertificate = no\n", nullptr},
    {"global_blanks_inside_ignored", "[ global ]\nserverURL = http://h\ncheckCertificate = no\n",
     nullptr},
    {"key_wrong_case_ignored", "[global]\nserverUrl = http://h\nclientId = x\n", nullptr},
    {"codereader_lower_ignored", "[codereader]\nenabled = 1\nport = COM3\n", nullptr},
    {"dotted_section_ignored", "[global.desko]\nenabled = 1\n[global.codeReader]\nport = COM3\n",
     nullptr},
    {"default_section_not_mapped", "serverURL = http://h\n[DEFAULT]\nclientID = x\n", nullptr},
    {"unknown_sections_and_keys_ignored",
     "[global]\nproxy = x\n[printer]\nenabled = 1\n[desko]\nport = COM9\n", nullptr},
    {"empty_text_keeps_default", "[codeReader]\nport =\n[irtemp]\nport = \"\"\n", nullptr},
    {"port_whitespace_trimmed", "[codeReader]\nport = \t COM3 \t\n",
     [](Config& c) { c.codeReader.port = "COM3"; }},

    // References.
    {"irtemp_port_reference", "[irtemp]\nport = COM%(n)s\nn = 3\n",
     [](Config& c) { c.irtemp.port = "COM3"; }},
    {"port_reference_default", "n = 5\n[codeReader]\nport = COM%(n)s\n",
     [](Config& c) { c.codeReader.port = "COM5"; }},
    {"bool_reference", "[desko]\nenabled = %(on)s\non = yes\n",
     [](Config& c) { c.desko.enabled = true; }},
    {"bool_reference_unresolved_ignored", "[desko]\nenabled = %(on)s\n", nullptr},
    {"server_from_default", "host = h.example\n[global]\nserverURL = https://%(host)s:8443\n",
     [](Config& c) { c.serverURL = "https://h.example:8443"; }},
};

// Builds names such as iniMapping/iniConfig.Maps/full_file, so a single case can be picked with a
// test filter.
INSTANTIATE_TEST_SUITE_P(iniMapping, iniConfig, ::testing::ValuesIn(kMapCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A text that must be refused, with the whole error message expected for it.
struct FailCase {
    const char* name;
    std::string text;
    std::string want;
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

// A fixture of its own, because a fixture has one parameter type and its instantiated values go to
// every TEST_P written for it.
class iniConfigError : public ::testing::TestWithParam<FailCase> {};

// Checks only the error; what a failed load leaves in the record is not tested here.
TEST_P(iniConfigError, Fails) {
    const FailCase& c = GetParam();
    test::TempDir tmp;
    std::string path = tmp.write("config.ini", c.text);
    Config got;
    Error err = loadConfig(path, got);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), c.want);
}

// A syntax error fails the load even in a section that maps to nothing, as with [notes], and the
// message quotes that line without its leading blanks. The backquote left open after clientID
// swallows the following lines up to the end of the file, so its message names both the first line
// and the last one taken, "enabled = 1".
const FailCase kFailCases[] = {
    {"bare_enabled_in_desko", "[global]\nserverURL = http://h\n[desko]\nenabled\n",
     "key-value delimiter not found: enabled"},
    {"bare_enabled_first", "enabled\n[global]\n", "key-value delimiter not found: enabled"},
    {"bare_enabled_in_unknown_section", "[global]\n[notes]\n  enabled\n",
     "key-value delimiter not found: enabled"},
    {"unclosed_section", "[global\n", "unclosed section: [global"},
    {"empty_section", "[]\n", "empty section name"},
    {"empty_key", "[global]\n=http://h\n", "empty key name: =http://h"},
    {"missing_key_quote", "[global]\n\"serverURL = http://h\n",
     "missing closing key quote: \"serverURL = http://h"},
    {"value_quote_runs_to_end", "[global]\nclientID = `abc\n[desko]\nenabled = 1\n",
     "missing closing key quote from \"clientID = `abc\" to \"enabled = 1\""},
};

INSTANTIATE_TEST_SUITE_P(iniMapping, iniConfigError, ::testing::ValuesIn(kFailCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(iniMapping, Utf16FileFails) {
    test::TempDir tmp;
    // The s suffix keeps the zero bytes: the string has 22 bytes, two for the byte order mark and
    // two for each of ten characters. As a plain literal it would end at the first zero, after
    // three bytes.
    std::string path = tmp.write("config.ini", "\xFF\xFE[\0g\0l\0o\0b\0a\0l\0]\0\r\0\n\0"s);
    Config got;
    Error err = loadConfig(path, got);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), path + " is saved as UTF-16 (Unicode); save it as UTF-8");
}

// Load logs through the console sink and ends the process with exit code 1.
void loadWithConsoleLog(const std::string& path) {
    // Declared before the guard that receives its raw pointer, so it is destroyed after it.
    std::unique_ptr<LogSink> sink = makeConsoleLogSink();
    vctest::UseLogSink console(sink.get());
    Config c;
    c.load(path);
    // Reached only if load comes back. The death test then fails, and this text in the captured
    // output shows why.
    platform::writeStderr("Load returned\n");
}

// googletest runs suites whose names end in DeathTest before the others. The statement runs in a
// child process, so the exit does not end the test program.
TEST(iniMappingDeathTest, LoadEndsProcessOnMissingFile) {
    test::TempDir tmp;
    std::string path = tmp.path("missing.ini");
    // The pattern is searched for within the child's standard error. It stops after the colon
    // because the system's own reason follows there and differs between platforms.
    EXPECT_EXIT(loadWithConsoleLog(path), ::testing::ExitedWithCode(1),
                "E: .* Can not read config file:open .*missing\\.ini: ");
}

// The file opens here but does not parse, and load must end the process in the same way, with the
// parser's message after its own prefix.
TEST(iniMappingDeathTest, LoadEndsProcessOnSyntaxError) {
    test::TempDir tmp;
    std::string path = tmp.write("config.ini", "[desko]\nenabled\n");
    EXPECT_EXIT(loadWithConsoleLog(path), ::testing::ExitedWithCode(1),
                "Can not read config file:key-value delimiter not found: enabled");
}

// The good case of load, which returns normally and must give the same record as loadConfig does
// for this text.
TEST(iniMapping, LoadFillsRecord) {
    test::TempDir tmp;
    std::string path = tmp.write("config.ini", kFull);
    Config c;
    c.load(path);
    Config want;
    fullRecord(want);
    EXPECT_TRUE(c == want) << show(c);
}

// The one table of config.ini's settings: its names, kinds, defaults and installer names are
// config.ini's wire form (docs/configuration.md, config.example.ini, the installer's keys).
TEST(ConfigSettings, NamesKindsAndDefaults) {
    struct Want {
        const char* section;
        const char* key;
        SettingKind kind;
        const char* defaultText;
        const char* installerName;
    };
    // Compared by position, so the order of the rows is checked too. A new setting needs its row
    // at the same place as in the table.
    const Want want[] = {
        {"global", "serverURL", SettingKind::Text, "", "serverURL"},
        {"global", "clientID", SettingKind::Text, "", "clientID"},
        {"global", "checkCertificate", SettingKind::Flag, "true", "checkCertificate"},
        {"global", "clientCertificate", SettingKind::Text, "", "clientCertificate"},
        {"global", "clientKey", SettingKind::Text, "", ""},
        {"desko", "enabled", SettingKind::Flag, "false", "desko"},
        {"codeReader", "enabled", SettingKind::Flag, "false", ""},
        {"codeReader", "port", SettingKind::Port, "", "codeReaderPort"},
        {"irtemp", "enabled", SettingKind::Flag, "false", ""},
        {"irtemp", "port", SettingKind::Port, "", "irtempPort"},
    };
    const std::vector<ConfigSetting>& settings = configSettings();
    // Has to stop the test on a mismatch, since the loop below indexes want by the position in
    // settings.
    ASSERT_EQ(settings.size(), std::size(want));
    for (size_t i = 0; i < settings.size(); ++i) {
        const ConfigSetting& s = settings[i];
        SCOPED_TRACE(s.section + "." + s.key);
        EXPECT_EQ(s.section, want[i].section);
        EXPECT_EQ(s.key, want[i].key);
        EXPECT_EQ(s.kind, want[i].kind);
        // Reads the default from a fresh Config, so the table and the record's own initial values
        // cannot drift apart unnoticed.
        EXPECT_EQ(settingText(Config{}, s), want[i].defaultText);
        EXPECT_EQ(s.installerName, want[i].installerName);
        // Compares addresses: findSetting must return the entry in the table itself, not an equal
        // copy.
        EXPECT_EQ(findSetting(s.section, s.key), &s);
    }
    // Names match by exact case; serverUrl differs from serverURL only in its last two letters.
    EXPECT_EQ(findSetting("global", "serverUrl"), nullptr);
}

// Each setting fills a field of its own: set through the table, it changes only its own
// value, and the file's value of it lands there.
TEST(ConfigSettings, EachSettingFillsItsOwnField) {
    // Sets each setting twice, once in memory through the table's accessor and once through a
    // file, and expects equal records.
    for (const ConfigSetting& s : configSettings()) {
        SCOPED_TRACE(s.section + "." + s.key);
        Config c;
        std::string value;
        if (s.kind == SettingKind::Flag) {
            // Takes the opposite of the default, and must do so before the next line flips the
            // flag. For checkCertificate, on by default, the value is "false".
            value = *s.flag(c) ? "false" : "true";
            *s.flag(c) = !*s.flag(c);
        } else {
            // Both port settings get "set-port", which does no harm because each pass starts with
            // a new Config.
            value = "set-" + s.key;
            *s.text(c) = value;
        }
        // If two settings shared a field, the other one would show the new value here in place of
        // its default.
        for (const ConfigSetting& other : configSettings())
            EXPECT_EQ(settingText(c, other), &other == &s ? value : settingText(Config{}, other)) << other.key;

        test::TempDir tmp;
        Config loaded;
        // Receives the names of the settings the file supplied; with a single key in the file it
        // must hold exactly that one.
        std::vector<SettingName> fromFile;
        ASSERT_FALSE(loadConfig(tmp.write("config.ini", "[" + s.section + "]\n" + s.key + " = " + value + "\n"),
                                loaded, &fromFile));
        EXPECT_TRUE(loaded == c) << show(loaded);
        EXPECT_EQ(fromFile, std::vector<SettingName>{s});
    }
}

} // namespace
} // namespace vc
