// Who may change the service's folder or program, judged from security descriptors written in
// SDDL and converted by the system, as the check reads them from the files.
#include "folderguard_windows.hpp"
#include "textconv.hpp"

#include <gtest/gtest.h>

#include <sddl.h>

#include <string>
#include <vector>

using namespace vc;

namespace {

const std::string TI = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
const std::string USER = "S-1-5-21-1-2-3-1001";

struct GuardCase {
    const char* what;
    std::string sddl;
    bool folder;
    std::vector<std::string> writers; // expected, in order
    std::vector<std::string> alsoTrusted = {};
};

TEST(ProgramFolderGuard, WritersFromTheAccessList) {
    const GuardCase cases[] = {
        {"the installers' folder: Administrators and SYSTEM full, Users read and execute, no inheritance",
         "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)", true, {}},
        {"a folder made in Program Files",
         "O:BAD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIIOID;GA;;;CO)(A;OICIID;0x1200a9;;;BU)"
         "(A;CIID;FA;;;" + TI + ")(A;OICIID;0x1200a9;;;S-1-15-2-1)(A;OICIID;0x1200a9;;;S-1-15-2-2)",
         true, {}},
        {"Program Files itself, owned by TrustedInstaller",
         "O:" + TI + "D:PAI(A;;FA;;;" + TI + ")(A;CIIO;GA;;;" + TI + ")(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)"
         "(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)",
         true, {}},
        {"a folder made directly under C:\\ by a user: owner and Authenticated Users may change it",
         "O:" + USER + "D:AI(A;ID;FA;;;BA)(A;OICIIOID;GA;;;BA)(A;ID;FA;;;SY)(A;OICIIOID;GA;;;SY)"
         "(A;OICIID;0x1200a9;;;BU)(A;ID;0x1301bf;;;AU)(A;OICIIOID;SDGXGWGR;;;AU)",
         true, {USER, "S-1-5-11"}},
        {"an empty access list lets no one", "O:BAD:", true, {}},
        {"add a file (plant a DLL)", "O:BAD:(A;;0x2;;;BU)", true, {"S-1-5-32-545"}},
        {"add a subfolder", "O:BAD:(A;;0x4;;;BU)", true, {"S-1-5-32-545"}},
        {"delete what is inside the folder", "O:BAD:(A;;0x40;;;BU)", true, {"S-1-5-32-545"}},
        {"the same bit on a file means nothing", "O:BAD:(A;;0x40;;;BU)", false, {}},
        {"delete", "O:BAD:(A;;0x10000;;;BU)", false, {"S-1-5-32-545"}},
        {"rewrite the access list", "O:BAD:(A;;0x40000;;;BU)", false, {"S-1-5-32-545"}},
        {"take ownership", "O:BAD:(A;;0x80000;;;BU)", false, {"S-1-5-32-545"}},
        {"generic write", "O:BAD:(A;;GW;;;BU)", false, {"S-1-5-32-545"}},
        {"generic all", "O:BAD:(A;;GA;;;IU)", false, {"S-1-5-4"}},
        {"write data of the program", "O:BAD:(A;;0x2;;;WD)", false, {"S-1-1-0"}},
        {"read, execute and attributes change no code", "O:BAD:(A;;0x1201b9;;;BU)", true, {}},
        {"CREATOR OWNER entries match no one", "O:BAD:(A;OICIIO;GA;;;CO)(A;;FA;;;CO)(A;OICIIO;GA;;;CG)", true, {}},
        {"inherit-only for files made in the folder counts", "O:BAD:(A;OIIO;GW;;;BU)", true, {"S-1-5-32-545"}},
        {"inherit-only for subfolders only does not", "O:BAD:(A;CIIO;GW;;;BU)", true, {}},
        {"inherit-only means nothing on a file", "O:BAD:(A;OIIO;GW;;;BU)", false, {}},
        {"a deny entry takes nothing away", "O:BAD:(D;;FA;;;BU)(A;;FA;;;BU)", true, {"S-1-5-32-545"}},
        {"a deny entry alone grants nothing", "O:BAD:(D;;FA;;;WD)", true, {}},
        {"an untrusted owner may rewrite the list", "O:" + USER + "D:(A;;FA;;;BA)", true, {USER}},
        {"OWNER RIGHTS read-only takes the owner's right away",
         "O:" + USER + "D:(A;;FA;;;BA)(A;;0x1200a9;;;S-1-3-4)", true, {}},
        {"OWNER RIGHTS that grant writing count", "O:" + USER + "D:(A;;FA;;;BA)(A;;FA;;;S-1-3-4)", true,
         {"S-1-3-4"}},
        {"owned by SYSTEM", "O:SYD:(A;;FA;;;SY)", true, {}},
        {"each account once, the owner first", "O:" + USER + "D:(A;;GW;;;BU)(A;;SD;;;BU)(A;;FA;;;" + USER + ")",
         true, {USER, "S-1-5-32-545"}},
        {"a folder as Wine reports it, world-writable",
         "O:S-1-5-21-0-0-0-1000D:(A;OICI;FA;;;SY)(A;OICI;FA;;;S-1-5-21-0-0-0-1000)(A;OICI;0x1301ff;;;WD)", true,
         {"S-1-1-0"}, {"S-1-5-21-0-0-0-1000"}},
        {"a folder as Wine reports it, with Wine's one account not trusted",
         "O:S-1-5-21-0-0-0-1000D:(A;OICI;FA;;;SY)(A;OICI;FA;;;S-1-5-21-0-0-0-1000)(A;OICI;0x1200a9;;;WD)", true,
         {"S-1-5-21-0-0-0-1000"}},
        {"the same, with that account trusted",
         "O:S-1-5-21-0-0-0-1000D:(A;OICI;FA;;;SY)(A;OICI;FA;;;S-1-5-21-0-0-0-1000)(A;OICI;0x1200a9;;;WD)", true,
         {}, {"S-1-5-21-0-0-0-1000"}},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.sddl);
        PSECURITY_DESCRIPTOR sd = nullptr;
        ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(widen(c.sddl).c_str(),
                                                                           SDDL_REVISION_1, &sd, nullptr))
            << ::GetLastError();
        std::vector<std::string> writers = {"left from before"};
        Error err = win::untrustedWriters(sd, c.folder, c.alsoTrusted, writers);
        ::LocalFree(sd);
        ASSERT_FALSE(err) << err.message();
        EXPECT_EQ(writers, c.writers);
    }
}

// A missing access list (and a NULL one) lets everyone do everything. Built by hand: Wine's
// SDDL reader turns "D:NO_ACCESS_CONTROL" into an empty list, which Windows does not.
TEST(ProgramFolderGuard, NoAccessListLetsEveryone) {
    for (BOOL present : {FALSE, TRUE}) {
        SECURITY_DESCRIPTOR sd;
        ASSERT_TRUE(::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
        ASSERT_TRUE(::SetSecurityDescriptorDacl(&sd, present, nullptr, FALSE));
        std::vector<std::string> writers;
        ASSERT_FALSE(win::untrustedWriters(&sd, true, {}, writers));
        EXPECT_EQ(writers, std::vector<std::string>{"S-1-1-0"}) << "present " << present;
    }
}

} // namespace
