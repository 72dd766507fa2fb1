// The flag-style command line of both programs: option syntax, where parsing stops, the
// parser's messages and the usage text.
#include "cmdline.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vc::FlagSet;

// The service program's two options.
FlagSet serviceFlags(const std::string& argv0 = "valdorin-client-service") {
    // The name is kept as given and appears unchanged in the heading of the usage text, path
    // included.
    FlagSet flags(argv0);
    flags.addString("config", "config.ini", "Configuration file");
    // An empty default is not shown in the usage text, unlike the one above.
    flags.addString("service", "", "Control the system service (start, stop, install, uninstall)");
    return flags;
}

// One command line with the values both options must have afterwards. An option that is not given
// is expected at its default.
struct ValueCase {
    std::vector<std::string> args;
    std::string config;
    std::string service;
};

class CmdlineValues : public testing::TestWithParam<ValueCase> {};

TEST_P(CmdlineValues, ParsesToValues) {
    const ValueCase& c = GetParam();
    // A new set for each case, so no value is carried over from the one before.
    FlagSet flags = serviceFlags();
    FlagSet::Result r = flags.parse(c.args);
    // The values mean something only after a successful parse, so the test stops here otherwise,
    // showing the parser's message.
    ASSERT_EQ(r.outcome, FlagSet::Outcome::Ok) << r.message;
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(flags.get("config"), c.config);
    EXPECT_EQ(flags.get("service"), c.service);
}

// One or two dashes are alike, and a value may follow as the next argument or after an equals
// sign. Only the first equals sign splits: -config=a=b.ini gives a=b.ini. An empty value replaces
// the default, and of a repeated option the last one counts.
INSTANTIATE_TEST_SUITE_P(
    Syntax, CmdlineValues,
    testing::Values(
        ValueCase{{}, "config.ini", ""},
        ValueCase{{"-config", "a.ini"}, "a.ini", ""},
        ValueCase{{"-config=a.ini"}, "a.ini", ""},
        ValueCase{{"--config", "a.ini"}, "a.ini", ""},
        ValueCase{{"--config=a.ini"}, "a.ini", ""},
        ValueCase{{"-config=a=b.ini"}, "a=b.ini", ""},
        ValueCase{{"-config="}, "", ""},
        ValueCase{{"-service="}, "config.ini", ""},
        ValueCase{{"-service", "install", "-config", "c.ini"}, "c.ini", "install"},
        ValueCase{{"-config", "a.ini", "-config", "b.ini"}, "b.ini", ""},
        // The value is the next argument whatever it looks like.
        ValueCase{{"-config", "-service"}, "-service", ""},
        ValueCase{{"-config", "--"}, "--", ""},
        ValueCase{{"-config", ""}, "", ""},
        ValueCase{{"-config", "dir with blanks/c.ini"}, "dir with blanks/c.ini", ""}));

// Stopping is not an error: the outcome is Ok and options read before the stop keep their values,
// while later ones stay at their defaults even if they are well formed.
INSTANTIATE_TEST_SUITE_P(
    StopsAtFirstNonOption, CmdlineValues,
    testing::Values(
        ValueCase{{"stop", "-service", "start"}, "config.ini", ""},
        ValueCase{{"-config", "a.ini", "x", "-service", "start"}, "a.ini", ""},
        // A lone "-" is not an option.
        ValueCase{{"-", "-service", "start"}, "config.ini", ""},
        // "--" ends the options; what follows is not read, not even a bad option.
        ValueCase{{"--", "-service", "start"}, "config.ini", ""},
        ValueCase{{"-service", "stop", "--", "-nosuch"}, "config.ini", "stop"},
        ValueCase{{"x", "-nosuch"}, "config.ini", ""},
        ValueCase{{"x", "-h"}, "config.ini", ""}));

// A command line that must not end in Ok, with the exact message; help carries an empty one.
struct OutcomeCase {
    std::vector<std::string> args;
    FlagSet::Outcome outcome;
    std::string message;
};

class CmdlineOutcomes : public testing::TestWithParam<OutcomeCase> {};

TEST_P(CmdlineOutcomes, ReportsHelpAndErrors) {
    const OutcomeCase& c = GetParam();
    FlagSet flags = serviceFlags();
    FlagSet::Result r = flags.parse(c.args);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.message, c.message);
}

// Arguments are read from left to right and the first one that settles the outcome wins: -help is
// met before the unknown -nosuch. A value attached to -h makes no difference.
INSTANTIATE_TEST_SUITE_P(
    Help, CmdlineOutcomes,
    testing::Values(
        OutcomeCase{{"-h"}, FlagSet::Outcome::Help, ""},
        OutcomeCase{{"-help"}, FlagSet::Outcome::Help, ""},
        OutcomeCase{{"--help"}, FlagSet::Outcome::Help, ""},
        OutcomeCase{{"--h"}, FlagSet::Outcome::Help, ""},
        OutcomeCase{{"-h=1"}, FlagSet::Outcome::Help, ""},
        OutcomeCase{{"-config", "a.ini", "-help", "-nosuch"}, FlagSet::Outcome::Help, ""}));

// Messages name an option with one dash however it was typed, so --x=1 is reported as -x; bad
// syntax is quoted as typed. Names are matched by exact case. In the last case the unknown -x
// comes before -h, so the error wins over help.
INSTANTIATE_TEST_SUITE_P(
    Errors, CmdlineOutcomes,
    testing::Values(
        OutcomeCase{{"-x"}, FlagSet::Outcome::Error, "flag provided but not defined: -x"},
        OutcomeCase{{"--x=1"}, FlagSet::Outcome::Error, "flag provided but not defined: -x"},
        OutcomeCase{{"-Config", "a"}, FlagSet::Outcome::Error, "flag provided but not defined: -Config"},
        OutcomeCase{{"-hh"}, FlagSet::Outcome::Error, "flag provided but not defined: -hh"},
        OutcomeCase{{"-config"}, FlagSet::Outcome::Error, "flag needs an argument: -config"},
        OutcomeCase{{"-service", "start", "--config"}, FlagSet::Outcome::Error, "flag needs an argument: -config"},
        OutcomeCase{{"---x"}, FlagSet::Outcome::Error, "bad flag syntax: ---x"},
        OutcomeCase{{"-=x"}, FlagSet::Outcome::Error, "bad flag syntax: -=x"},
        OutcomeCase{{"--=x"}, FlagSet::Outcome::Error, "bad flag syntax: --=x"},
        OutcomeCase{{"-config", "a", "-x", "-h"}, FlagSet::Outcome::Error, "flag provided but not defined: -x"}));

TEST(CmdlineUsage, ListsOptionsAlphabeticallyWithDefaults) {
    // Each option takes two lines: the name with the kind of its value, then four blanks, a tab
    // and the help text. A default is added in quotes only if it is not empty.
    EXPECT_EQ(serviceFlags("C:\\Program Files\\vc\\valdorin-client-service.exe").usage(),
              "Usage of C:\\Program Files\\vc\\valdorin-client-service.exe:\n"
              "  -config string\n"
              "    \tConfiguration file (default \"config.ini\")\n"
              "  -service string\n"
              "    \tControl the system service (start, stop, install, uninstall)\n");
}

TEST(CmdlineUsage, OrderIsByNameNotByDeclaration) {
    FlagSet flags("p");
    // Declared in reverse on purpose, so printing in order of declaration would fail.
    flags.addString("zeta", "", "last");
    flags.addString("alpha", "", "first");
    EXPECT_EQ(flags.usage(), "Usage of p:\n  -alpha string\n    \tfirst\n  -zeta string\n    \tlast\n");
}

TEST(CmdlineUsage, DefaultIsQuotedWithEscapes) {
    FlagSet flags("p");
    // The value holds two quotes, a backslash and a real tab; each is printed as a two-character
    // escape, which keeps the usage on one line and the value readable.
    flags.addString("path", "a \"b\"\\c\t", "where");
    EXPECT_EQ(flags.usage(), "Usage of p:\n  -path string\n    \twhere (default \"a \\\"b\\\"\\\\c\\t\")\n");
}

TEST(CmdlineUsage, BackQuotedWordNamesTheValueAndHelpLinesAreIndented) {
    FlagSet flags("p");
    // The word between back quotes replaces the word string after the option's name and loses its
    // quotes in the help text. Each further help line gets the same indent as the first.
    flags.addString("dir", "", "the `folder` to use\nsecond line");
    // An empty pair of back quotes means that no value name is shown. With a name of one letter
    // and nothing after it, the help text then follows on the same line after a tab.
    flags.addString("x", "", "no value name``");
    EXPECT_EQ(flags.usage(),
              "Usage of p:\n"
              "  -dir folder\n    \tthe folder to use\n    \tsecond line\n"
              "  -x\tno value name\n");
}

TEST(Cmdline, DefinedHelpOptionIsAnOrdinaryOption) {
    FlagSet flags("p");
    // Once defined, the name is treated like any other and takes the next argument as its value;
    // the built-in meaning is left only to names that are not defined.
    flags.addString("help", "", "h");
    FlagSet::Result r = flags.parse({"-help", "me"});
    EXPECT_EQ(r.outcome, FlagSet::Outcome::Ok);
    EXPECT_EQ(flags.get("help"), "me");
    // -h was not defined, so it still asks for help.
    EXPECT_EQ(flags.parse({"-h"}).outcome, FlagSet::Outcome::Help);
}

} // namespace

namespace {

// The check program's switches beside a text option.
TEST(CmdlineSwitches, OnOffAndErrors) {
    struct Case {
        std::vector<std::string> args;
        vc::FlagSet::Outcome outcome;
        // Compared only when the parse succeeds, like the text option; in the error cases these
        // two values are not looked at.
        bool json;
        std::string config;
        std::string message;
    } cases[] = {
        {{}, vc::FlagSet::Outcome::Ok, false, "config.ini", ""},
        {{"-json"}, vc::FlagSet::Outcome::Ok, true, "config.ini", ""},
        {{"--json"}, vc::FlagSet::Outcome::Ok, true, "config.ini", ""},
        {{"-json=true"}, vc::FlagSet::Outcome::Ok, true, "config.ini", ""},
        {{"-json", "-json=false"}, vc::FlagSet::Outcome::Ok, false, "config.ini", ""},
        {{"--json=0"}, vc::FlagSet::Outcome::Ok, false, "config.ini", ""},
        // A switch never takes the next argument: it stays an argument of its own.
        {{"-json", "-config", "c.ini"}, vc::FlagSet::Outcome::Ok, true, "c.ini", ""},
        {{"-json", "false"}, vc::FlagSet::Outcome::Ok, true, "config.ini", ""},
        {{"-json=yes"}, vc::FlagSet::Outcome::Error, false, "config.ini", "invalid boolean value \"yes\" for -json"},
        {{"-json="}, vc::FlagSet::Outcome::Error, false, "config.ini", "invalid boolean value \"\" for -json"},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so a switch turned on by one does not stay on for the next.
        vc::FlagSet flags("check");
        flags.addString("config", "config.ini", "Configuration file");
        flags.addBool("json", "Print JSON");
        vc::FlagSet::Result r = flags.parse(c.args);
        EXPECT_EQ(r.outcome, c.outcome) << r.message;
        EXPECT_EQ(r.message, c.message);
        // After an error the message is the result; the values are not asked for.
        if (r.outcome != vc::FlagSet::Outcome::Ok) continue;
        EXPECT_EQ(flags.getBool("json"), c.json);
        EXPECT_EQ(flags.get("config"), c.config);
    }
}

TEST(CmdlineSwitches, UsageShowsNoValueName) {
    vc::FlagSet flags("check");
    flags.addBool("json", "Print JSON");
    flags.addString("config", "config.ini", "Configuration file");
    // A switch is listed by its name alone, with no kind of value and no default, and its help
    // still goes on a line of its own. The order is by name, although json was declared first.
    EXPECT_EQ(flags.usage(), "Usage of check:\n  -config string\n    \tConfiguration file (default \"config.ini\")\n"
                             "  -json\n    \tPrint JSON\n");
}

} // namespace
