#pragma once
// The service runs as LocalSystem: whoever can change its program, or its folder (where the
// system looks first for the DLLs the program loads), can run code as SYSTEM. Before "install"
// registers the program, the program, its folder and every folder above it are checked for
// rights that let anyone but the system's own accounts change them.
#include "error.hpp"

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace vc::win {

// The accounts that may change the service's files: Administrators, SYSTEM and
// TrustedInstaller, as SID strings.
const std::vector<std::string>& trustedSids();

// What a principal's rights let it do, as each place on the program's path needs it judged.
enum class GuardRole {
    File,     // the program: any change to its data, its access list or its existence
    Folder,   // the program's folder: the same, plus adding or removing what is in it
    Ancestor, // a folder above it: removing, renaming, re-owning or changing the access list
              // of the folder itself, or removing what is in it (the next folder down)
};

// The SIDs (string form, in the order met, each once) that the security descriptor lets
// change the object as its role says without being trusted. File and Folder: an allow entry
// that applies to the object and grants one of DELETE, WRITE_DAC, WRITE_OWNER,
// FILE_WRITE_DATA, FILE_APPEND_DATA, GENERIC_WRITE, GENERIC_ALL or, on a folder,
// FILE_DELETE_CHILD; on a folder also an inherit-only entry that files or subfolders made in it
// would get (object-inherit or container-inherit).
// Ancestor: an allow entry that applies to the folder itself and grants DELETE, WRITE_DAC,
// WRITE_OWNER, FILE_DELETE_CHILD or GENERIC_ALL (adding files or folders beside the path does
// not change it; entries only inherited by new objects do not apply to what exists).
// Deny entries are not subtracted (a right granted anywhere counts). CREATOR OWNER and
// CREATOR GROUP entries stand for whoever creates a file later and match no one themselves.
// An untrusted owner counts (it may always rewrite the access list) unless an OWNER RIGHTS
// entry takes that right away. No access list at all lets everyone do everything: Everyone
// (S-1-1-0). An allow entry of a kind not read here counts as "?ace-type-N".
// `alsoTrusted` adds SIDs to the trusted ones. Fails only on a malformed descriptor.
Error untrustedWriters(PSECURITY_DESCRIPTOR sd, GuardRole role, const std::vector<std::string>& alsoTrusted,
                       std::vector<std::string>& writers);
// The same for a folder (true) or a file (false).
Error untrustedWriters(PSECURITY_DESCRIPTOR sd, bool folder, const std::vector<std::string>& alsoTrusted,
                       std::vector<std::string>& writers);

// What the walk reads of one place on a path: the place as seen by itself (a link is not
// followed), with its owner and access list.
struct PathLink {
    std::wstring path;
    PSECURITY_DESCRIPTOR sd = nullptr; // owner and access list
    bool reparsePoint = false;         // a junction, symbolic link or mount point
};

// Judges the places of one path, from the drive's root down: each one by GuardRole::Ancestor,
// the last by GuardRole::Folder when lastIsFolder; a reparse point whose owner is not trusted
// is refused whatever its access list (its owner may point it elsewhere). The error names the
// first place refused, who may change it and what to do.
Error judgePath(const std::vector<PathLink>& links, bool lastIsFolder, const std::vector<std::string>& alsoTrusted);

// A folder's path as the system resolves it (GetFullPathNameW: absolute, no "." or ".."), with
// no trailing backslash except on a drive's root. Only local drive paths ("X:\...") are
// accepted: a network path, a device path or a relative one is refused.
Error canonicalFolder(const std::wstring& path, std::wstring& canonical);

// The places of a canonical path from the root down: "C:\", "C:\Tools", "C:\Tools\A".
std::vector<std::wstring> pathPlaces(const std::wstring& canonical);

// Checks every place from the program up to its drive's root, both as the path is written
// and (when a link lies on it) as the system resolves it, and the program file itself; the
// error names what lets whom change it and how to fix it.
Error checkProgramFolder(const std::wstring& programPath);

// The configuration file the service reads as SYSTEM names the server that receives every
// document: whoever may change it (or its folder) receives them. Judges the file's own security
// descriptor as a program file is judged (GuardRole::File; a link whose owner is not trusted is
// refused whatever its access list). The error names the file, who may change it with the rights
// that let them (the grant), and the command that takes those rights away.
Error judgeConfigFile(const std::string& path, PSECURITY_DESCRIPTOR sd, bool reparsePoint,
                      const std::vector<std::string>& alsoTrusted);

// The rights the descriptor gives one SID to change the object as its role says, as words
// ("write data, delete"); "owner" when the SID owns it (and OWNER RIGHTS does not take that
// away). Empty when it gives none.
std::string grantedText(PSECURITY_DESCRIPTOR sd, const std::string& sid, GuardRole role);

// Checks the configuration file at path (made absolute) where the service reads it: its folder
// and every folder above it by the folder rules (walkFolder), then the file itself
// (judgeConfigFile, also what a link leads to). A missing file passes: the service's own read
// says so.
Error checkConfigFile(const std::wstring& path);

// What the installers' check of their folder (setup/install_folder_windows.cpp) reads and
// judges by the same rules.

// Besides the trusted accounts, who counts as trusted here: under Wine, the account that runs
// the program (Wine reports it as the owner of every file, with full control); on Windows no one.
std::vector<std::string> alsoTrustedHere();
// The owner of a security descriptor as a SID string ("" when it has none).
std::string ownerOf(PSECURITY_DESCRIPTOR sd);
// Whether the SID is one of the trusted accounts or of alsoTrusted.
bool trustedHere(const std::string& sid, const std::vector<std::string>& alsoTrusted);
// The accounts' names ("BUILTIN\Users, ..."; a SID the system cannot name as it is).
std::string namesOf(const std::vector<std::string>& sids);

// How the errors name the accounts that may change a place.
inline constexpr const char* kTrustedText = "not only by Administrators, SYSTEM and TrustedInstaller";

// A security descriptor the system allocated (LocalFree).
struct LocalSd {
    PSECURITY_DESCRIPTOR sd = nullptr;
    LocalSd() = default;
    LocalSd(const LocalSd&) = delete;
    LocalSd& operator=(const LocalSd&) = delete;
    LocalSd(LocalSd&& o) noexcept : sd(std::exchange(o.sd, nullptr)) {}
    ~LocalSd() {
        if (sd) ::LocalFree(sd);
    }
};

// What readPlace found at one place.
struct PlaceRead {
    bool exists = false;
    bool directory = false;
    bool reparsePoint = false;
    LocalSd sd;
};

// Reads one place itself, with its owner and access list: a link is opened as the link, not
// followed. A missing place is no failure (exists false).
Error readPlace(const std::wstring& path, PlaceRead& out);

// Walks and judges a canonical folder's path (judgePath) as written and, when a link lies on
// it, as resolved.
Error walkFolder(const std::wstring& canonical, bool lastIsFolder, const std::vector<std::string>& also);

} // namespace vc::win
