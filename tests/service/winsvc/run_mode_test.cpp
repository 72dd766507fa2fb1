/*
 * Checks how a process decides that the service manager started it, given its parent's id and a
 * process list. The list is written out in each test, so no running process matters. The
 * two-argument call accepts only a parent in session 0; the second test passes the session itself,
 * where std::nullopt drops that condition and leaves the name to decide.
 */
#include "run_mode.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace vc;

TEST(ServiceMode, StartedByServiceManagerOnlyFromServicesExeInSession0) {
    // Entries hold process id, session and image name. Ids 600 and 620 differ only in session, 600
    // and 650 only in name, so each condition is tested alone.
    const std::vector<ProcessEntry> system = {
        {4, 0, "System"},
        {600, 0, "services.exe"},
        {610, 0, "SERVICES.EXE"},
        {620, 1, "services.exe"},
        {630, 0, "svchost.exe"},
        {640, 1, "cmd.exe"},
        {650, 0, "services.exe.bak"},
        {660, 0, "C:\\Windows\\System32\\services.exe"},
    };
    struct Case {
        const char* what;
        std::uint64_t parent;
        bool service;
    };
    const Case cases[] = {
        {"services.exe in session 0", 600, true},
        {"name compared without regard to case", 610, true},
        {"services.exe outside session 0", 620, false},
        {"other system process in session 0", 630, false},
        {"console start", 640, false},
        {"name that only begins with services.exe", 650, false},
        {"full path is not the image name", 660, false},
        {"parent no longer in the list", 999, false},
        {"no parent", 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(startedByServiceManager(c.parent, system), c.service) << c.what;
    EXPECT_FALSE(startedByServiceManager(600, {})) << "empty process list";
}

TEST(ServiceMode, WithoutAServicesSessionOnlyTheParentsNameCounts) {
    // Wine: services.exe and everything else run in session 1.
    const std::vector<ProcessEntry> wine = {
        {56, 1, "services.exe"},
        {68, 1, "winedevice.exe"},
        {652, 1, "start.exe"},
    };
    struct Case {
        const char* what;
        std::uint64_t parent;
        bool service;
    };
    const Case cases[] = {
        {"started by services.exe", 56, true},
        {"started by another system process", 68, false},
        {"started from a console", 652, false},
        {"parent no longer in the list", 999, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(startedByServiceManager(c.parent, wine, std::nullopt), c.service) << c.what;
        // With session 0 required, even id 56 is refused, since every entry here is in session 1.
        EXPECT_FALSE(startedByServiceManager(c.parent, wine, 0)) << c.what << ", session 0 required";
    }
}
