/*
 * A table of inputs and expected results for a test to run through, from paths left alone to those
 * that need quotes or doubled backslashes.
 */
#pragma once
// Image paths and how they must appear on a service's command line.
#include <string>
#include <vector>

struct QuotingCase {
    const char* what;
    std::string path;
    std::string quoted;
};

inline const std::vector<QuotingCase> quotingCases = {
    {"plain path stays as it is", R"(C:\vc\valdorin-client-service.exe)", R"(C:\vc\valdorin-client-service.exe)"},
    {"blank encloses", R"(C:\Program Files\Valdorin\svc.exe)", R"("C:\Program Files\Valdorin\svc.exe")"},
    {"tab encloses", "C:\\a\tb\\svc.exe", "\"C:\\a\tb\\svc.exe\""},
    {"empty becomes a pair of quotes", "", R"("")"},
    {"UNC path without blank", R"(\\server\share\svc.exe)", R"(\\server\share\svc.exe)"},
    {"trailing backslash, no blank", R"(C:\dir\)", R"(C:\dir\)"},
    {"trailing backslash doubled before the closing quote", R"(C:\my dir\)", R"("C:\my dir\\")"},
    {"quote escaped without enclosing", R"(a"b)", R"(a\"b)"},
    {"backslashes before a quote doubled", R"(a\\"b c)", R"("a\\\\\"b c")"},
    {"non-ASCII kept", "C:\\Programy\\Čtečka\\svc.exe", "C:\\Programy\\Čtečka\\svc.exe"},
};
