// Who may change the service's folder or program or a folder above them, judged from security
// descriptors written in SDDL and converted by the system, as the check reads them from the
// files (Wine keeps no access lists the way NTFS does and reports one owner for everything, so
// what it cannot show is judged from the tables; the installers' check of their folder on real
// folders is tested with setup/).
#include "folder_guard_windows.hpp"
#include "text_conv.hpp"

#include <gtest/gtest.h>

#include <memory>

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

using namespace vc;

namespace {

// SDDL has no two-letter code for this account, as it has for BA or SY, so the SID is joined into
// the strings. It has to stay above them, because the objects of one source file are initialized
// in the order of their definitions. The cases it owns expect no writers, so the check has to
// trust it.
const std::string TI = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
// An ordinary account that belongs to no trusted group. The conversion only parses the SID, so no
// such account has to exist.
const std::string USER = "S-1-5-21-1-2-3-1001";

// Default access lists as Windows 10 and 11 set them (owner and DACL; the mandatory label in
// the SACL is not read by the check). C:\ : Administrators and SYSTEM full control, Users read
// and execute, Authenticated Users may add folders, and Modify for them on what is made inside
// (inherit-only).
const std::string ROOT_DRIVE = "O:" + TI + "D:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)"
                               "(A;OICIIO;SDGXGWGR;;;AU)(A;;LC;;;AU)";
// C:\ as Windows 7 and Server 2008 R2 left it.
const std::string ROOT_DRIVE_7 = "O:SYD:PAI(A;;FA;;;BA)(A;OICIIO;GA;;;BA)(A;;FA;;;SY)(A;OICIIO;GA;;;SY)"
                                 "(A;OICI;0x1200a9;;;BU)(A;OICIIO;SDGXGWGR;;;AU)(A;;LC;;;AU)";
// C:\Program Files: TrustedInstaller full control, SYSTEM and Administrators Modify (full
// control on what is made inside), Users and app packages read and execute.
const std::string PROGRAM_FILES = "O:" + TI + "D:PAI(A;;FA;;;" + TI + ")(A;CIIO;GA;;;" + TI + ")(A;;0x1301bf;;;SY)"
                                  "(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)"
                                  "(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;S-1-15-2-1)"
                                  "(A;OICIIO;GXGR;;;S-1-15-2-1)(A;;0x1200a9;;;S-1-15-2-2)(A;OICIIO;GXGR;;;S-1-15-2-2)";
// The default installation folder, made in Program Files by an administrator's setup.
const std::string IN_PROGRAM_FILES = "O:BAD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIIOID;GA;;;CO)"
                                     "(A;OICIID;0x1200a9;;;BU)(A;CIID;FA;;;" + TI + ")(A;OICIID;0x1200a9;;;S-1-15-2-1)"
                                     "(A;OICIID;0x1200a9;;;S-1-15-2-2)";
// C:\Tools as an administrator's "mkdir C:\Tools" makes it: owner Administrators, and what
// C:\ hands down, Modify for Authenticated Users among it.
const std::string TOOLS_BY_ADMIN = "O:BAD:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIID;0x1200a9;;;BU)"
                                   "(A;ID;0x1301bf;;;AU)(A;OICIIOID;SDGXGWGR;;;AU)";
// The same folder made by a user.
const std::string TOOLS_BY_USER = "O:" + USER + "D:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIID;0x1200a9;;;BU)"
                                  "(A;ID;0x1301bf;;;AU)(A;OICIIOID;SDGXGWGR;;;AU)";

// A folder whose access list an administrator locked: owner Administrators, full control for
// Administrators and SYSTEM, read and execute for Users, nothing inherited.
const std::string LOCKED = "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";

// A security descriptor from SDDL, freed at the end of the scope.
struct Sd {
    // The conversion allocates this with LocalAlloc, so LocalFree has to release it.
    PSECURITY_DESCRIPTOR sd = nullptr;
    explicit Sd(const std::string& sddl) {
        // A constructor cannot use the ASSERT macros, which return from the function. The failure
        // is therefore only recorded here, and the tests check sd for null before they go on.
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(widen(sddl).c_str(), SDDL_REVISION_1, &sd, nullptr))
            ADD_FAILURE() << "bad SDDL " << sddl << ": " << ::GetLastError();
    }
    // A copy would free the same descriptor a second time.
    Sd(const Sd&) = delete;
    Sd& operator=(const Sd&) = delete;
    ~Sd() {
        if (sd) ::LocalFree(sd);
    }
};

// One access list and the accounts that must be reported for it. The order counts: the owner comes
// first, then the accounts as the list names them, each once. An owner USER with two entries for
// Users and one for USER gives USER, then S-1-5-32-545.
struct GuardCase {
    const char* what;
    std::string sddl;
    // Whether the descriptor is judged as a folder's or a file's. The bit 0x40 lets Users delete
    // what is inside a folder and is reported there, but on a file it expects no writers.
    bool folder;
    std::vector<std::string> writers; // expected, in order
    // SIDs to accept beyond the built-in ones. The Wine cases need it: there one account owns
    // everything, and it is reported unless it is named here.
    std::vector<std::string> alsoTrusted = {};
};

// Covers the program's own folder and its files, where a right to change code or to gain that
// right counts. The check is stricter than Windows in one point: a deny entry is ignored, so Users
// with full control denied and then allowed are still reported. In a folder, inherit-only entries
// count too, because files and subfolders made there later would receive them; a file hands
// nothing down, so on a file they do not.
TEST(ProgramFolderGuard, WritersFromTheAccessList) {
    // An entry reads (type;flags;rights;;;account). Among the flags, OI hands it to files, CI to
    // subfolders, IO keeps it off the object itself, NP stops it one level down, and ID marks it
    // as inherited. The expected writers are SIDs, because the conversion replaces the two-letter
    // codes: BU becomes S-1-5-32-545, AU S-1-5-11, IU S-1-5-4 and WD S-1-1-0. OWNER RIGHTS,
    // S-1-3-4, replaces the rights an owner has implicitly, so a read-only entry for it clears an
    // untrusted owner.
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
        {"inherit-only for subfolders made in the folder counts (a setup folder below it gets it)",
         "O:BAD:(A;CIIO;GW;;;BU)", true, {"S-1-5-32-545"}},
        {"inherit-only for the next subfolder down only counts", "O:BAD:(A;CIIONP;0x4;;;BU)", true,
         {"S-1-5-32-545"}},
        {"inheritable read and execute for both does not", "O:BAD:(A;OICIIO;GXGR;;;BU)", true, {}},
        {"inherit-only for subfolders means nothing on a file", "O:BAD:(A;CIIO;GW;;;BU)", false, {}},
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
        // The leftover entry shows that the call replaces the list: if it only appended, the cases
        // expecting no writers would fail.
        std::vector<std::string> writers = {"left from before"};
        Error err = win::untrustedWriters(sd, c.folder, c.alsoTrusted, writers);
        ::LocalFree(sd);
        // The descriptor is freed before this line because a failing ASSERT leaves the test at
        // once and would skip the release. The writers are strings of their own and outlive it.
        ASSERT_FALSE(err) << err.message();
        EXPECT_EQ(writers, c.writers);
    }
}

// config.ini as the service meets it at its start, in -service install and in the check: which
// access list refuses it, and that the refusal names the file and the grant.
TEST(ConfigFileGuard, RefusedWhenOthersMayChangeIt) {
    struct ConfigCase {
        const char* what;
        std::string sddl;
        // True when config.ini itself is a link. The owner is then judged as the link's owner: for
        // USER the error says "is a link owned by" instead of naming the owner's right over the
        // access list. A link owned by Administrators goes on to the access list.
        bool reparsePoint;
        std::string grant; // a part of the error; empty: accepted
        std::vector<std::string> alsoTrusted = {};
    };
    // The grants expected in parentheses are complete, since the closing bracket has to match too:
    // "(write data)" would not be found in "(write data, append data)". The mask 0x12019f holds
    // 0x2 and 0x4, which gives write data and append data; 0x1301bf holds 0x10000 besides, which
    // adds delete. Full control is named as such and not taken apart. Read and execute alone,
    // 0x1200a9, is accepted.
    const ConfigCase cases[] = {
        {"made by the installer in Program Files (inherited: Users read and execute)",
         "O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)(A;ID;0x1200a9;;;S-1-15-2-1)", false, ""},
        {"locked by an administrator", "O:BAD:P(A;;FA;;;BA)(A;;FA;;;SY)(A;;0x1200a9;;;BU)", false, ""},
        {"a helpdesk grant: Users may write", "O:BAD:AI(A;;0x12019f;;;BU)(A;ID;FA;;;SY)(A;ID;FA;;;BA)", false,
         "(write data, append data)"},
        {"Modify for Authenticated Users, inherited from a folder under C:\\",
         "O:BAD:AI(A;ID;FA;;;BA)(A;ID;FA;;;SY)(A;ID;0x1200a9;;;BU)(A;ID;0x1301bf;;;AU)", false,
         "(write data, append data, delete)"},
        {"full control for Everyone", "O:BAD:(A;;FA;;;WD)", false, "(full control)"},
        {"owned by a user (the file was copied in by them)", "O:" + USER + "D:(A;;FA;;;BA)(A;;FA;;;SY)", false,
         "(owner, so it may rewrite the access list)"},
        {"a user may change its access list only", "O:BAD:(A;;FA;;;BA)(A;;0x40000;;;BU)", false,
         "(change permissions)"},
        {"inherit-only entries do not apply to a file", "O:BAD:(A;;FA;;;BA)(A;OICIIO;GA;;;BU)", false, ""},
        {"a deny entry takes nothing away", "O:BAD:(D;;FA;;;BU)(A;;FA;;;BA)(A;;0x2;;;BU)", false, "(write data)"},
        {"a link an administrator owns: judged by its access list", "O:BAD:(A;;FA;;;BA)", true, ""},
        {"a link a user owns", "O:" + USER + "D:(A;;FA;;;BA)", true, "is a link owned by"},
        {"as Wine reports it, with Wine's one account trusted",
         "O:S-1-5-21-0-0-0-1000D:(A;;FA;;;SY)(A;;FA;;;S-1-5-21-0-0-0-1000)(A;;0x1200a9;;;WD)", false, "",
         {"S-1-5-21-0-0-0-1000"}},
    };
    // The blank in this path matters: the icacls command looked for below matches only when the
    // path is in quotes, as a shell needs it.
    const std::string path = "C:\\Program Files\\valdorin-client\\config.ini";
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.sddl);
        Sd sd(c.sddl);
        ASSERT_TRUE(sd.sd);
        Error err = win::judgeConfigFile(path, sd.sd, c.reparsePoint, c.alsoTrusted);
        // An accepted file has no error text to search, so the case ends here.
        if (c.grant.empty()) {
            EXPECT_FALSE(err) << err.message();
            continue;
        }
        ASSERT_TRUE(err);
        EXPECT_NE(err.message().find(path), std::string::npos) << err.message();
        EXPECT_NE(err.message().find(c.grant), std::string::npos) << err.message();
        // A refused plain file, even one refused for its owner, has to come with the icacls
        // command for it. For a link only the path and the reason are required.
        if (!c.reparsePoint) {
            EXPECT_NE(err.message().find("icacls \"" + path + "\""), std::string::npos) << err.message();
        }
    }
}

// A missing access list (and a NULL one) lets everyone do everything. Built by hand: Wine's
// SDDL reader turns "D:NO_ACCESS_CONTROL" into an empty list, which Windows does not.
TEST(ProgramFolderGuard, NoAccessListLetsEveryone) {
    // FALSE leaves the descriptor without an access list, TRUE with a null pointer gives it a NULL
    // one, and both must report Everyone, S-1-1-0. An access list that is present but empty is the
    // opposite: "O:BAD:" in the table above expects no writers.
    for (BOOL present : {FALSE, TRUE}) {
        // Lives on the stack and holds pointers, unlike the self-relative block that the SDDL
        // conversion returns, so there is nothing to free. It has no owner either, and the call
        // has to succeed without one.
        SECURITY_DESCRIPTOR sd;
        ASSERT_TRUE(::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
        ASSERT_TRUE(::SetSecurityDescriptorDacl(&sd, present, nullptr, FALSE));
        std::vector<std::string> writers;
        ASSERT_FALSE(win::untrustedWriters(&sd, true, {}, writers));
        EXPECT_EQ(writers, std::vector<std::string>{"S-1-1-0"}) << "present " << present;
    }
}

TEST(ProgramFolderGuard, WhoMayReplaceAFolderAboveTheProgram) {
    struct RoleCase {
        const char* what;
        std::string sddl;
        win::GuardRole role;
        std::vector<std::string> writers;
    };
    using R = win::GuardRole;
    // Two-letter codes depend on their place: WD among the rights is changing the access list, and
    // as the account it is Everyone. Modify, 0x1301bf, includes delete, which is why C:\Tools is
    // refused even when Administrators own it. Inherit-only entries, which count for the program's
    // own folder, are left out for an ancestor.
    const RoleCase cases[] = {
        {"C:\\ as Windows 10 and 11 make it", ROOT_DRIVE, R::Ancestor, {}},
        {"C:\\ as Windows 7 made it", ROOT_DRIVE_7, R::Ancestor, {}},
        {"C:\\Program Files", PROGRAM_FILES, R::Ancestor, {}},
        {"the default folder in Program Files", IN_PROGRAM_FILES, R::Ancestor, {}},
        {"C:\\Tools made by an administrator: Authenticated Users may delete or rename it", TOOLS_BY_ADMIN,
         R::Ancestor, {"S-1-5-11"}},
        {"C:\\Tools made by a user", TOOLS_BY_USER, R::Ancestor, {USER, "S-1-5-11"}},
        {"a folder an administrator locked", LOCKED, R::Ancestor, {}},
        {"delete the folder", "O:BAD:P(A;;FA;;;BA)(A;;SD;;;BU)", R::Ancestor, {"S-1-5-32-545"}},
        {"rewrite its access list", "O:BAD:P(A;;FA;;;BA)(A;;WD;;;BU)", R::Ancestor, {"S-1-5-32-545"}},
        {"take it over", "O:BAD:P(A;;FA;;;BA)(A;;WO;;;BU)", R::Ancestor, {"S-1-5-32-545"}},
        {"delete what is in it (the next folder down)", "O:BAD:P(A;;FA;;;BA)(A;;0x40;;;BU)", R::Ancestor,
         {"S-1-5-32-545"}},
        {"generic all", "O:BAD:P(A;;FA;;;BA)(A;;GA;;;WD)", R::Ancestor, {"S-1-1-0"}},
        {"adding files and folders beside the path changes nothing", "O:BAD:P(A;;FA;;;BA)(A;;0x116;;;BU)",
         R::Ancestor, {}},
        {"generic write holds no delete", "O:BAD:P(A;;FA;;;BA)(A;;GW;;;BU)", R::Ancestor, {}},
        {"an entry only inherited by new objects does not apply", "O:BAD:P(A;;FA;;;BA)(A;OICIIO;FA;;;BU)",
         R::Ancestor, {}},
        {"an untrusted owner may rewrite the list", "O:" + USER + "D:P(A;;FA;;;BA)", R::Ancestor, {USER}},
        {"OWNER RIGHTS read-only takes the owner's right away",
         "O:" + USER + "D:P(A;;FA;;;BA)(A;;0x1200a9;;;S-1-3-4)", R::Ancestor, {}},
        // The same places as the program's own folder, where adding a file plants a DLL.
        {"C:\\ itself as the program's folder: Authenticated Users may add to it", ROOT_DRIVE, R::Folder,
         {"S-1-5-11"}},
        {"a folder an administrator locked as the program's folder", LOCKED, R::Folder, {}},
        {"the default folder as the program's folder", IN_PROGRAM_FILES, R::Folder, {}},
    };
    for (const RoleCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.sddl);
        Sd sd(c.sddl);
        ASSERT_NE(sd.sd, nullptr);
        std::vector<std::string> writers = {"left from before"};
        Error err = win::untrustedWriters(sd.sd, c.role, {}, writers);
        ASSERT_FALSE(err) << err.message();
        EXPECT_EQ(writers, c.writers);
    }
}

// Whole paths, from the drive's root to the program's folder: the first place refused and why.
TEST(ProgramFolderGuard, EveryPlaceFromTheRootDown) {
    struct Place {
        const char* path;
        std::string sddl;
        // The default lets most places be written as a path and an access list only.
        bool reparsePoint = false;
    };
    struct PathCase {
        const char* what;
        std::vector<Place> places;
        std::string refusal; // "" when accepted, else a part of the error
    };
    // The last place is judged as the program's folder and the ones before it as ancestors, and
    // the wording follows: "the folder ... may be changed by" against "..., above the program". A
    // locked C:\Tools\Valdorin does not help under a C:\Tools that Authenticated Users may rename,
    // because they could put another folder in its place. Entries can be appended to
    // IN_PROGRAM_FILES because that string ends inside its access list. The mask 0x1200e9 is read
    // and execute, 0x1200a9, with the delete-inside bit 0x40 added.
    const PathCase cases[] = {
        {"the default folder in Program Files",
         {{"C:\\", ROOT_DRIVE}, {"C:\\Program Files", PROGRAM_FILES},
          {"C:\\Program Files\\valdorin-client", IN_PROGRAM_FILES}},
         ""},
        {"a locked folder directly under C:\\", {{"C:\\", ROOT_DRIVE}, {"C:\\Valdorin", LOCKED}}, ""},
        {"a locked folder under Windows 7's C:\\", {{"C:\\", ROOT_DRIVE_7}, {"C:\\Valdorin", LOCKED}}, ""},
        {"a locked folder in C:\\Tools made by an administrator",
         {{"C:\\", ROOT_DRIVE}, {"C:\\Tools", TOOLS_BY_ADMIN}, {"C:\\Tools\\Valdorin", LOCKED}},
         "C:\\Tools, above the program, may be deleted, renamed or have its owner or access list changed by "},
        {"a folder in C:\\Tools whose access list an administrator locked",
         {{"C:\\", ROOT_DRIVE}, {"C:\\Tools", LOCKED}, {"C:\\Tools\\Valdorin", LOCKED}}, ""},
        {"the default folder carrying a grant that only new subfolders receive",
         {{"C:\\", ROOT_DRIVE}, {"C:\\Program Files", PROGRAM_FILES},
          {"C:\\Program Files\\valdorin-client", IN_PROGRAM_FILES + "(A;CIIO;GW;;;BU)"}},
         "the folder C:\\Program Files\\valdorin-client may be changed by "},
        {"the default folder carrying a grant that only new files receive",
         {{"C:\\", ROOT_DRIVE}, {"C:\\Program Files", PROGRAM_FILES},
          {"C:\\Program Files\\valdorin-client", IN_PROGRAM_FILES + "(A;OIIO;GW;;;BU)"}},
         "the folder C:\\Program Files\\valdorin-client may be changed by "},
        {"Program Files moved to D:\\ by a plain mkdir: a folder made in it inherits Modify for users",
         {{"D:\\", ROOT_DRIVE}, {"D:\\Program Files", TOOLS_BY_ADMIN}},
         "the folder D:\\Program Files may be changed by "},
        {"Program Files moved to D:\\ with Program Files' own access list",
         {{"D:\\", ROOT_DRIVE}, {"D:\\Program Files", PROGRAM_FILES}}, ""},
        {"a program's folder that users may add files to",
         {{"C:\\", ROOT_DRIVE}, {"C:\\Tools", LOCKED}, {"C:\\Tools\\Valdorin", TOOLS_BY_ADMIN}},
         "the folder C:\\Tools\\Valdorin may be changed by "},
        {"a parent whose users may delete what is in it",
         {{"C:\\", ROOT_DRIVE}, {"D:\\Apps", "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;;0x1200e9;;;BU)"},
          {"D:\\Apps\\Valdorin", LOCKED}},
         "D:\\Apps, above the program"},
        {"a junction a user made",
         {{"C:\\", ROOT_DRIVE}, {"C:\\Tools", "O:" + USER + "D:P(A;;FA;;;BA)(A;;FA;;;SY)(A;;0x1200a9;;;BU)", true},
          {"C:\\Tools\\Valdorin", LOCKED}},
         "C:\\Tools is a link (junction or symbolic link) owned by "},
        {"a junction an administrator made", {{"C:\\", ROOT_DRIVE}, {"C:\\Apps", LOCKED, true},
                                             {"C:\\Apps\\Valdorin", LOCKED}},
         ""},
        {"the program's folder is a user's junction",
         {{"C:\\", ROOT_DRIVE}, {"C:\\Valdorin", "O:" + USER + "D:P(A;;FA;;;BA)", true}},
         "C:\\Valdorin is a link (junction or symbolic link) owned by "},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Owns the descriptors that links points to, so it has to live until judgePath has
        // returned. Sd can be neither copied nor moved, and a vector that grows needs one of the
        // two, hence the unique_ptr.
        std::vector<std::unique_ptr<Sd>> sds;
        std::vector<win::PathLink> links;
        for (const Place& p : c.places) {
            sds.push_back(std::make_unique<Sd>(p.sddl));
            ASSERT_NE(sds.back()->sd, nullptr);
            // The order is part of the input: the root comes first and the program's folder last.
            links.push_back({widen(p.path), sds.back()->sd, p.reparsePoint});
        }
        Error err = win::judgePath(links, true, {});
        if (c.refusal.empty()) {
            EXPECT_FALSE(err) << err.message();
        } else {
            // Stops the test when a bad path was accepted, since there would be no message to
            // search.
            ASSERT_TRUE(err);
            EXPECT_NE(err.message().find(c.refusal), std::string::npos) << err.message();
        }
    }
}

TEST(ProgramFolderGuard, CanonicalFolderAndItsPlaces) {
    struct CanonCase {
        const wchar_t* given;
        const wchar_t* canonical; // nullptr: refused
    };
    const CanonCase cases[] = {
        {L"C:\\Program Files\\valdorin-client", L"C:\\Program Files\\valdorin-client"},
        {L"c:/Tools/../Program Files/valdorin-client/", L"C:\\Program Files\\valdorin-client"},
        {L"C:\\Tools\\.\\Valdorin\\\\", L"C:\\Tools\\Valdorin"},
        {L"C:\\Tools\\..\\..\\..\\Valdorin", L"C:\\Valdorin"},
        {L"C:\\", L"C:\\"},
        {L"\\\\server\\share\\Valdorin", nullptr},
        {L"\\\\?\\C:\\Valdorin", nullptr},
        {L"\\\\.\\C:\\Valdorin", nullptr},
        {L"Valdorin", nullptr},
        {L"C:Valdorin", nullptr},
        {L"", nullptr},
    };
    for (const CanonCase& c : cases) {
        SCOPED_TRACE(narrow(c.given));
        // Filled beforehand, so an accepted path that was never written to out would fail the
        // comparison.
        std::wstring out = L"left";
        Error err = win::canonicalFolder(c.given, out);
        if (c.canonical == nullptr) {
            EXPECT_TRUE(err);
        } else {
            ASSERT_FALSE(err) << err.message();
            EXPECT_EQ(narrow(out), narrow(c.canonical));
        }
    }
    // Gives the places in the order judgePath takes them, each a whole path and not just a name.
    // The parentheses around the expected vector keep the preprocessor from splitting it at its
    // commas; the single-element list below needs none.
    EXPECT_EQ(win::pathPlaces(L"C:\\Tools\\Valdorin"),
              (std::vector<std::wstring>{L"C:\\", L"C:\\Tools", L"C:\\Tools\\Valdorin"}));
    EXPECT_EQ(win::pathPlaces(L"C:\\"), std::vector<std::wstring>{L"C:\\"});
}

} // namespace
