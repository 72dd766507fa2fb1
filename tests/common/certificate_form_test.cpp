// How clientCertificate names a certificate of the Windows machine store: the form the service,
// the check and the installer's helper accept, and what each refusal says.
#include "certificate_form.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vc {
namespace {

// Runs values for a certificate's place in the Windows store through the form check and then takes
// the thumbprint out of a good one. Each refusal must give its own reason and also repeat the full
// form expected, so a user can correct the value from the message alone. The digits themselves may
// be in either case, but the path in front may not.
TEST(MachineStoreForm, AcceptsTheStorePathAndRefusesWithTheReason) {
    const std::string digits = "3A1F0C7E9B2D4C6A8E0F1B3D5C7A9E1F2B4D6C8A";
    struct Case {
        // Some values break two rules at once and show which is reported: the spaced thumbprint is
        // also too long, yet the message speaks of blanks, and the invisible mark in front of the
        // digits is named as a wrong character, not as a wrong count.
        std::string value;
        const char* refusal; // a part of the error; nullptr: accepted
    } cases[] = {
        {"LocalMachine\\My\\" + digits, nullptr},
        {"LocalMachine\\My\\3a1f0c7e9b2d4c6a8e0f1b3d5c7a9e1f2b4d6c8a", nullptr},
        {"localmachine\\my\\" + digits, "its letters' case counts"},
        {"CurrentUser\\My\\" + digits, "the machine's personal store only"},
        {"LocalMachine\\Root\\" + digits, "the machine's personal store only"},
        {digits, "the machine's personal store only"},
        {"/etc/valdorin-client/desk.pem", "the machine's personal store only"},
        {"LocalMachine\\My\\3A 1F 0C 7E 9B 2D 4C 6A 8E 0F 1B 3D 5C 7A 9E 1F 2B 4D 6C 8A", "contains blanks"},
        {"LocalMachine\\My\\\xE2\x80\x8E" + digits, "not a hexadecimal digit"},
        {"LocalMachine\\My\\" + digits.substr(0, 39), "has 39 digits, not 40"},
        {"LocalMachine\\My\\" + digits + "00", "has 42 digits, not 40"},
        {"LocalMachine\\My\\", "has 0 digits, not 40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Error err = checkMachineStoreForm(c.value);
        if (!c.refusal) {
            EXPECT_FALSE(err) << err.message();
            continue;
        }
        // Stops this test if the value was accepted, since the message checks below need an error
        // to read.
        ASSERT_TRUE(err);
        EXPECT_NE(err.message().find(c.refusal), std::string::npos) << err.message();
        EXPECT_NE(err.message().find("LocalMachine\\My\\ followed by the certificate's SHA-1 thumbprint"),
                  std::string::npos)
            << err.message();
    }
    EXPECT_EQ(storeThumbprint("LocalMachine\\My\\" + digits), digits);
}

} // namespace
} // namespace vc
