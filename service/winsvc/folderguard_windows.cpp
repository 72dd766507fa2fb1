/*
 * Finds which accounts could change a program file or its folder, and refuses the program when one
 * outside the accepted set can. checkProgramFolder derives the folder, then runs writersOf on the
 * folder and on the file; that reads the owner and access list and leaves the judgement to
 * untrustedWriters. SIDs travel as strings, so accounts are compared as text and turned into names
 * only for the error message. A descriptor that cannot be read ends the check with an error
 * instead of counting as an empty writer list.
 */
#include "folderguard_windows.hpp"

#include "textconv.hpp"
#include "handles_windows.hpp"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <memory>

namespace vc::win {

namespace {

constexpr const char* kEveryone = "S-1-1-0";
constexpr const char* kCreatorOwner = "S-1-3-0";
constexpr const char* kCreatorGroup = "S-1-3-1";
constexpr const char* kOwnerRights = "S-1-3-4";

// The placeholder returned on failure matches no entry of trustedSids(). narrow makes the copy
// that outlives LocalFree, which must release the system's buffer.
std::string sidText(PSID sid) {
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text)) return "?invalid-sid";
    std::string out = narrow(text);
    ::LocalFree(text);
    return out;
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

void addOnce(std::vector<std::string>& list, const std::string& s) {
    if (!contains(list, s)) list.push_back(s);
}

} // namespace

const std::vector<std::string>& trustedSids() {
    static const std::vector<std::string> sids = {
        "S-1-5-32-544", // BUILTIN\Administrators
        "S-1-5-18",     // NT AUTHORITY\SYSTEM
        "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", // NT SERVICE\TrustedInstaller
    };
    return sids;
}

// Entries are gathered in found first, because whether the owner counts is known only after the
// whole list has been searched for an OWNER RIGHTS entry. writers is emptied at the start and is
// still empty on an error return.
Error untrustedWriters(PSECURITY_DESCRIPTOR sd, bool folder, const std::vector<std::string>& alsoTrusted,
                       std::vector<std::string>& writers) {
    writers.clear();
    auto trusted = [&](const std::string& sid) { return contains(trustedSids(), sid) || contains(alsoTrusted, sid); };

    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (!::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted)) return lastError();
    PSID owner = nullptr;
    if (!::GetSecurityDescriptorOwner(sd, &owner, &defaulted)) return lastError();

    // A missing or null list grants full access, unlike a list with zero entries, which grants
    // nothing: there the loop below does not run and only the owner can be reported.
    if (!present || dacl == nullptr) {
        writers.push_back(kEveryone);
        return {};
    }

    // On a folder the bits of FILE_WRITE_DATA and FILE_APPEND_DATA mean adding files and
    // subfolders, and FILE_DELETE_CHILD lets its holder delete a file whatever that file's own
    // list says. The generic rights are tested as well because an inherit-only entry can hold them
    // unmapped.
    const ACCESS_MASK change = DELETE | WRITE_DAC | WRITE_OWNER | FILE_WRITE_DATA | FILE_APPEND_DATA |
                               GENERIC_WRITE | GENERIC_ALL | (folder ? FILE_DELETE_CHILD : 0);
    bool ownerRightsGiven = false;
    std::vector<std::string> found;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* raw = nullptr;
        if (!::GetAce(dacl, i, &raw)) return lastError();
        const auto* header = static_cast<const ACE_HEADER*>(raw);
        const BYTE type = header->AceType;
        if (type == ACCESS_DENIED_ACE_TYPE || type == ACCESS_DENIED_CALLBACK_ACE_TYPE ||
            type == ACCESS_DENIED_OBJECT_ACE_TYPE || type == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE)
            continue; // not subtracted: what another entry grants still counts
        if (type != ACCESS_ALLOWED_ACE_TYPE && type != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) {
            // Object and compound entries do not occur on files; one that does is not judged
            // as harmless.
            addOnce(found, "?ace-type-" + std::to_string(type));
            continue;
        }
        // ACCESS_ALLOWED_CALLBACK_ACE has the layout of ACCESS_ALLOWED_ACE up to the SID; its
        // condition is not evaluated (it may hold).
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
        PSID sid = const_cast<DWORD*>(&ace->SidStart);
        std::string who = sidText(sid);
        if (who == kCreatorOwner || who == kCreatorGroup) continue;

        const BYTE flags = header->AceFlags;
        bool applies = (flags & INHERIT_ONLY_ACE) == 0;
        // On a folder, an inherit-only entry for files is what every file made in it later
        // (a replaced program, a new DLL) gets.
        bool inheritedByFiles = folder && (flags & INHERIT_ONLY_ACE) && (flags & OBJECT_INHERIT_ACE);
        // With flags 0x09 (object inherit, inherit only) a folder's entry is kept; with 0x0A
        // (container inherit, inherit only) it is skipped, since it passes to subfolders but not
        // to files made in the folder.
        if (!applies && !inheritedByFiles) continue;
        // Only an entry in force on the object itself replaces the owner's implied rights. Its own
        // mask is still judged next, so one that grants WRITE_DAC puts S-1-3-4 in the result
        // unless alsoTrusted lists it.
        if (applies && who == kOwnerRights) ownerRightsGiven = true;
        if ((ace->Mask & change) != 0 && !trusted(who)) addOnce(found, who);
    }
    // The owner first: it may always rewrite the access list.
    if (owner != nullptr && !ownerRightsGiven) {
        std::string who = sidText(owner);
        if (!trusted(who)) writers.push_back(who);
    }
    // addOnce drops an owner who was also found through an entry, so the owner keeps first place
    // and is listed once.
    for (const std::string& w : found) addOnce(writers, w);
    return {};
}

namespace {

// "BUILTIN\Users" for a SID the system can name, else the SID itself.
std::string accountName(const std::string& sidString) {
    // The prefix has 10 characters, so "?ace-type-5" yields "5".
    if (sidString.rfind("?ace-type-", 0) == 0)
        return "an access entry of type " + sidString.substr(10) + " that this check cannot read";
    PSID sid = nullptr;
    // The placeholder from sidText is no valid SID string, so it fails here and is returned as it
    // stands.
    if (!::ConvertStringSidToSidW(widen(sidString).c_str(), &sid)) return sidString;
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameLen = 256;
    DWORD domainLen = 256;
    SID_NAME_USE use;
    std::string out = sidString;
    // A failed lookup, be it an unknown account or a name too long for the buffers, leaves the SID
    // text in out. An empty domain adds no backslash, so the name stands alone.
    if (::LookupAccountSidW(nullptr, sid, name, &nameLen, domain, &domainLen, &use))
        out = (domainLen > 0 ? narrow(domain) + "\\" : std::string()) + narrow(name);
    ::LocalFree(sid);
    return out;
}

// Under Wine every process, its services included, runs as the one Unix user, and Wine
// reports that user's account as owner of every file with full control: the account that
// runs the check is as trusted as SYSTEM there. Windows gets no such exception.
std::vector<std::string> alsoTrustedHere() {
    if (!runningUnderWine()) return {};
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    std::vector<std::string> out;
    // The first call has no buffer and serves only to learn the size. The SID pointer in
    // TOKEN_USER points into buf, so it is turned into text while buf is alive.
    DWORD bytes = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &bytes);
    if (bytes > 0 && bytes < 4096) {
        auto buf = std::make_unique<unsigned char[]>(bytes);
        if (::GetTokenInformation(token, TokenUser, buf.get(), bytes, &bytes))
            out.push_back(sidText(reinterpret_cast<TOKEN_USER*>(buf.get())->User.Sid));
    }
    ::CloseHandle(token);
    return out;
}

Error writersOf(const std::wstring& path, bool folder, const std::vector<std::string>& alsoTrusted,
                std::vector<std::string>& writers) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    DWORD rc = ::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                       OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                       nullptr, nullptr, &sd);
    // This function returns its error code instead of setting the last error, so rc is what gets
    // turned into text.
    if (rc != ERROR_SUCCESS)
        return Error("cannot read who may change " + narrow(path) + ": " + systemErrorText(rc));
    // The descriptor is freed before the result is looked at, so both outcomes release it.
    Error err = untrustedWriters(sd, folder, alsoTrusted, writers);
    ::LocalFree(sd);
    if (err) return Error("cannot read who may change " + narrow(path) + ": " + err.message());
    return {};
}

} // namespace

// Stops at the first item that fails: the file is examined only when the folder has no writers to
// report. Success means that both lists came back empty.
Error checkProgramFolder(const std::wstring& programPath) {
    size_t slash = programPath.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return Error("the program's path has no folder: " + narrow(programPath));
    std::wstring folder = programPath.substr(0, slash);
    // For C:\app.exe the cut leaves "C:", which would mean the drive's current folder, so the
    // backslash is put back to give "C:\".
    if (folder.empty() || folder.back() == L':') folder.push_back(L'\\'); // a drive's root

    std::vector<std::string> also = alsoTrustedHere();
    struct Item {
        const std::wstring* path;
        bool folder;
    };
    for (const Item& item : {Item{&folder, true}, Item{&programPath, false}}) {
        std::vector<std::string> writers;
        if (Error err = writersOf(*item.path, item.folder, also, writers)) return err;
        if (writers.empty()) continue;
        std::string names;
        for (const std::string& w : writers) names += (names.empty() ? "" : ", ") + accountName(w);
        std::string f = narrow(folder);
        return Error(std::string(item.folder ? "the folder " : "the program ") + narrow(*item.path) +
                     " may be changed by " + names +
                     ", not only by Administrators, SYSTEM and TrustedInstaller; the service runs as SYSTEM, so "
                     "whoever can replace the program or put a DLL beside it takes over this computer. Install "
                     "into Program Files (the installer does), or let only Administrators and SYSTEM change the "
                     "folder, from an administrator's command prompt: icacls \"" + f +
                     "\" /setowner *S-1-5-32-544 /T /C & icacls \"" + f +
                     "\" /inheritance:r /grant:r *S-1-5-32-544:(OI)(CI)F *S-1-5-18:(OI)(CI)F "
                     "*S-1-5-32-545:(OI)(CI)RX & icacls \"" + f + "\\*\" /reset /T /C");
    }
    return {};
}

} // namespace vc::win
