#include "service_program.hpp"

#include <gtest/gtest.h>

namespace vc::setup {
namespace {

// The program the -state check looks for in the process list, from a service's registered
// command line.
TEST(ServiceProgram, ProgramOfTheCommandLine) {
    struct Case {
        const char* commandLine;
        const char* program;
    };
    const Case cases[] = {
        {R"("C:\Program Files\valdorin-client\valdorin-client-service.exe")",
         R"(C:\Program Files\valdorin-client\valdorin-client-service.exe)"},
        {R"("C:\Program Files\v\svc.exe" -x "a b")", R"(C:\Program Files\v\svc.exe)"},
        {R"(C:\Tools\valdorin-client-service.exe)", R"(C:\Tools\valdorin-client-service.exe)"},
        {R"(C:\Tools\svc.exe -service)", R"(C:\Tools\svc.exe)"},
        // Unquoted with a blank: up to the first ".exe" that ends a word.
        {R"(C:\Program Files\valdorin-client\valdorin-client-service.exe)",
         R"(C:\Program Files\valdorin-client\valdorin-client-service.exe)"},
        {"C:\\Program Files\\v\\SVC.EXE\t-x", R"(C:\Program Files\v\SVC.EXE)"},
        {R"(C:\a.exe.d\svc.exe)", R"(C:\a.exe.d\svc.exe)"},
        // No ".exe": up to the first blank.
        {R"(C:\Tools\svc -x)", R"(C:\Tools\svc)"},
        {R"("C:\unterminated)", R"(C:\unterminated)"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(serviceProgram(c.commandLine), c.program) << c.commandLine;
}

// Stopped for the service manager while its program still runs: stopping (its files are in
// use). Every other state is passed on as it is.
TEST(ServiceProgram, ReportedState) {
    struct Case {
        int managerState;
        bool programRuns;
        int reported;
    };
    const Case cases[] = {
        {0, false, 0}, {0, true, 0}, {1, false, 1}, {1, true, 3}, {3, false, 3},
        {3, true, 3},  {4, true, 4}, {4, false, 4}, {2, true, 2}, {7, true, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reportedServiceState(c.managerState, c.programRuns), c.reported)
            << c.managerState << " " << c.programRuns;
}

} // namespace
} // namespace vc::setup
