// The start every program makes: its steps in order, a failed step told and answered with the
// program's own exit code, and the entry given the command line.
#include "platform.hpp"
#include "startup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Steps {
    std::vector<std::string> steps;
    std::vector<std::string> told;
};

vc::Startup recording(Steps& run) {
    vc::Startup startup;
    startup.cannotStart = 7;
    startup.folder = vc::ProgramFolder::Stay; // the test process keeps its directory
    startup.tell = [&run](const std::string& reason) { run.told.push_back(reason); };
    startup.announce = [&run] { run.steps.push_back("announce"); };
    return startup;
}

char kProgram[] = "program";
char* kArgv[] = {kProgram, nullptr};

TEST(Startup, RunsPrepareAnnounceThenTheEntryWithTheCommandLine) {
    Steps run;
    vc::Startup startup = recording(run);
    startup.prepare = [&run]() -> vc::Error {
        run.steps.push_back("prepare");
        return {};
    };
    std::vector<std::string> args;
    int code = vc::startProgram(1, kArgv, startup, [&](vc::Started& started) {
        run.steps.push_back("entry");
        args = started.args;
        EXPECT_EQ(started.argv0, started.args.empty() ? std::string() : started.args.front());
        return 5;
    });
    EXPECT_EQ(code, 5);
    EXPECT_EQ(run.steps, (std::vector<std::string>{"prepare", "announce", "entry"}));
    EXPECT_TRUE(run.told.empty());
    // The command line as the platform reads it (on Windows the process's own wide one).
    EXPECT_EQ(args, vc::platform::arguments(1, kArgv));
}

TEST(Startup, AFailedPrepareIsToldAndEndsWithTheProgramsCode) {
    Steps run;
    vc::Startup startup = recording(run);
    startup.prepare = [] { return vc::Error("Cannot tell a service start from a console start: no"); };
    bool entered = false;
    int code = vc::startProgram(1, kArgv, startup, [&](vc::Started&) {
        entered = true;
        return 0;
    });
    EXPECT_EQ(code, 7);
    EXPECT_FALSE(entered);
    EXPECT_TRUE(run.steps.empty());
    EXPECT_EQ(run.told, std::vector<std::string>{"Cannot tell a service start from a console start: no"});
}

} // namespace
