#include "service_program.hpp"

#include <gtest/gtest.h>

namespace vc::system {
namespace {

// The program of a service's registered command line: the one the setup helper's -state looks
// for in the process list, and the one the check compares with the program beside it.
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
        // The check's service.image row: an unquoted program path with a blank and arguments
        // (split at the first blank, this would be "C:\Program").
        {R"(C:\Program Files\valdorin-client\valdorin-client-service.exe -config "D:\My Config\config.ini")",
         R"(C:\Program Files\valdorin-client\valdorin-client-service.exe)"},
        {R"(C:\a.exe.d\svc.exe)", R"(C:\a.exe.d\svc.exe)"},
        // No ".exe": up to the first blank.
        {R"(C:\Tools\svc -x)", R"(C:\Tools\svc)"},
        {R"("C:\unterminated)", R"(C:\unterminated)"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(serviceProgram(c.commandLine), c.program) << c.commandLine;
}

// A registered program path with a blank and no quotes: Windows tries "C:\Program.exe" first.
TEST(ServiceProgram, UnquotedPathWithABlank) {
    struct Case {
        const char* commandLine;
        bool warned;
        const char* firstTry;
    };
    const Case cases[] = {
        {R"(C:\Program Files\valdorin-client\valdorin-client-service.exe)", true, R"(C:\Program.exe)"},
        {"C:\\Program Files\\v\\svc.exe\t-x", true, R"(C:\Program.exe)"},
        {R"("C:\Program Files\valdorin-client\valdorin-client-service.exe")", false, ""},
        {R"(C:\Tools\svc.exe -config "D:\My Config\config.ini")", false, ""},
        {R"(C:\Tools\svc.exe)", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unquotedProgramWithBlank(c.commandLine), c.warned) << c.commandLine;
        if (c.warned) {
            EXPECT_EQ(firstUnquotedTry(c.commandLine), c.firstTry) << c.commandLine;
        }
    }
}

} // namespace
} // namespace vc::system
