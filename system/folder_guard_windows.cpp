/*
 * Decides whether accounts other than the administrative ones could replace the service's program
 * or its configuration file, and explains a refusal with a command to lock the place. Both checks
 * make the folder canonical, and walkFolder reads the owner and access list of each place from the
 * drive's root down; judgePath then judges them. If a link lies on the path, the resolved path is
 * walked as well. After the folder comes the file itself and, for a link, its target.
 * untrustedWriters is the common test behind these verdicts, and grantedText only puts rights into
 * words.
 */
#include "folder_guard_windows.hpp"

#include "text_conv.hpp"
#include "handles_windows.hpp"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace vc::win {

namespace {

constexpr const char* kEveryone = "S-1-1-0";
constexpr const char* kCreatorOwner = "S-1-3-0";
constexpr const char* kCreatorGroup = "S-1-3-1";
// An entry for this SID replaces the rights an owner otherwise has without being listed, namely to
// read and rewrite the access list.
constexpr const char* kOwnerRights = "S-1-3-4";

std::string sidText(PSID sid) {
    LPWSTR text = nullptr;
    // This placeholder is not in trustedSids(), so a grant to a SID that cannot be turned into
    // text is reported, not passed over.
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

// The rights that let a principal change an object in its role.
ACCESS_MASK changeMask(GuardRole role) {
    // For a folder above the program, only rights that let someone remove, rename or take over the
    // next place on the path count. Merely adding something beside it, as users often may in a
    // drive's root, does not replace it.
    if (role == GuardRole::Ancestor) return DELETE | WRITE_DAC | WRITE_OWNER | FILE_DELETE_CHILD | GENERIC_ALL;
    // On a folder the bits of FILE_WRITE_DATA and FILE_APPEND_DATA mean adding files and adding
    // subfolders, so one mask serves both roles. Deleting children makes sense for a folder only.
    return DELETE | WRITE_DAC | WRITE_OWNER | FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE | GENERIC_ALL |
           (role == GuardRole::Folder ? FILE_DELETE_CHILD : 0);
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

Error untrustedWriters(PSECURITY_DESCRIPTOR sd, bool folder, const std::vector<std::string>& alsoTrusted,
                       std::vector<std::string>& writers) {
    // This form knows no Ancestor role; callers that judge parent folders must pass a GuardRole.
    return untrustedWriters(sd, folder ? GuardRole::Folder : GuardRole::File, alsoTrusted, writers);
}

Error untrustedWriters(PSECURITY_DESCRIPTOR sd, GuardRole role, const std::vector<std::string>& alsoTrusted,
                       std::vector<std::string>& writers) {
    writers.clear();
    const bool folder = role == GuardRole::Folder;
    auto trusted = [&](const std::string& sid) { return contains(trustedSids(), sid) || contains(alsoTrusted, sid); };

    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (!::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted)) return lastError();
    PSID owner = nullptr;
    if (!::GetSecurityDescriptorOwner(sd, &owner, &defaulted)) return lastError();

    // A missing or null access list gives everyone full access. An empty list is different: it
    // grants nothing, runs through the loop without a turn and leaves only the owner to judge.
    if (!present || dacl == nullptr) {
        writers.push_back(kEveryone);
        return {};
    }

    const ACCESS_MASK change = changeMask(role);
    bool ownerRightsGiven = false;
    // Collected apart from writers so that the owner can be put first, although ownerRightsGiven
    // is known only after the last entry.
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
        // These are placeholders that inheritance replaces with the creator of a new object, so
        // they name no account that holds access here.
        if (who == kCreatorOwner || who == kCreatorGroup) continue;

        const BYTE flags = header->AceFlags;
        // An inherit-only entry has no effect on the object that carries it, only on what is
        // created inside.
        bool applies = (flags & INHERIT_ONLY_ACE) == 0;
        // On a folder, an inheritable entry is what every file (a replaced program, a new DLL)
        // or subfolder (a setup's working folder) made in it later gets: a grant that only new
        // subfolders receive is a grant all the same.
        bool handedDown = folder && (flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) != 0;
        if (!applies && !handedDown) continue;
        if (applies && who == kOwnerRights) ownerRightsGiven = true;
        // Read and execute (0x1200A9) shares no bit with the mask, so Users with that right pass.
        // Modify (0x1301BF) contains delete, write data and append data, so its holder is
        // reported.
        if ((ace->Mask & change) != 0 && !trusted(who)) addOnce(found, who);
    }
    // The owner first: it may always rewrite the access list.
    if (owner != nullptr && !ownerRightsGiven) {
        std::string who = sidText(owner);
        if (!trusted(who)) writers.push_back(who);
    }
    // An owner who also has an entry of their own is listed once.
    for (const std::string& w : found) addOnce(writers, w);
    return {};
}

namespace {

// "BUILTIN\Users" for a SID the system can name, else the SID itself.
std::string accountName(const std::string& sidString) {
    // The prefix is 10 characters long, so "?ace-type-5" yields the type 5. These markers come
    // from untrustedWriters and are not SIDs.
    if (sidString.rfind("?ace-type-", 0) == 0)
        return "an access entry of type " + sidString.substr(10) + " that this check cannot read";
    PSID sid = nullptr;
    // Text that is no SID, such as "?invalid-sid", fails to convert and is shown as it is.
    if (!::ConvertStringSidToSidW(widen(sidString).c_str(), &sid)) return sidString;
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameLen = 256;
    DWORD domainLen = 256;
    SID_NAME_USE use;
    std::string out = sidString;
    if (::LookupAccountSidW(nullptr, sid, name, &nameLen, domain, &domainLen, &use))
        out = (domainLen > 0 ? narrow(domain) + "\\" : std::string()) + narrow(name);
    ::LocalFree(sid);
    return out;
}

// The fix for a folder that others may change, as an administrator types it.
std::string lockCommand(const std::string& folder) {
    // The order matters: first the owner is set, then the folder drops inherited entries and
    // grants full control to Administrators and SYSTEM and read and execute to Users, and last its
    // contents are reset to inherit that list. The asterisk marks a SID, which works whatever
    // language Windows names its groups in.
    return "icacls \"" + folder + "\" /setowner *S-1-5-32-544 /T /C & icacls \"" + folder +
           "\" /inheritance:r /grant:r *S-1-5-32-544:(OI)(CI)F *S-1-5-18:(OI)(CI)F *S-1-5-32-545:(OI)(CI)RX & "
           "icacls \"" + folder + "\\*\" /reset /T /C";
}

constexpr const char* kWhy = "the service runs as SYSTEM, so whoever can replace its program or put a DLL "
                             "beside it takes over this computer";

// Reads every place of a canonical path; each one must exist.
Error readPath(const std::wstring& canonical, std::vector<PlaceRead>& read, std::vector<PathLink>& links) {
    // walkFolder passes the same vectors twice, so the places of the first walk must go.
    read.clear();
    links.clear();
    for (const std::wstring& place : pathPlaces(canonical)) {
        PlaceRead r;
        if (Error err = readPlace(place, r)) return err;
        if (!r.exists) return Error("the folder " + narrow(place) + " does not exist");
        // The link only borrows the descriptor, whose holder moves into read on the next line.
        // Keep read alive and unchanged while links is being judged.
        links.push_back({place, r.sd.sd, r.reparsePoint});
        read.push_back(std::move(r));
    }
    return {};
}

// The path as the system resolves it, links followed.
Error resolvedPath(const std::wstring& canonical, std::wstring& resolved) {
    // Opened without FILE_FLAG_OPEN_REPARSE_POINT, so links are followed, the opposite of
    // readPlace. FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder at all.
    HANDLE h = ::CreateFileW(canonical.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return Error("cannot open " + narrow(canonical) + ": " + systemErrorText(::GetLastError()));
    std::wstring buf(MAX_PATH, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(h, buf.data(), DWORD(buf.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // If the buffer is too small, the result is the size needed with the null; on success it is
    // the length without it. A result at or above the buffer's size therefore calls for one more
    // try with a larger buffer.
    if (n >= buf.size() && n < 32768) {
        buf.assign(n + 1, L'\0');
        n = ::GetFinalPathNameByHandleW(h, buf.data(), DWORD(buf.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    // Saved before CloseHandle, which may change the last error.
    DWORD code = ::GetLastError();
    ::CloseHandle(h);
    if (n == 0 || n >= buf.size()) return Error("cannot resolve " + narrow(canonical) + ": " + systemErrorText(code));
    buf.resize(n);
    if (buf.rfind(L"\\\\?\\", 0) == 0 && buf.rfind(L"\\\\?\\UNC\\", 0) != 0) buf.erase(0, 4);
    return canonicalFolder(buf, resolved);
}

} // namespace

// Under Wine every process, its services included, runs as the one Unix user, and Wine
// reports that user's account as owner of every file with full control: the account that
// runs the check is as trusted as SYSTEM there. Windows gets no such exception.
std::vector<std::string> alsoTrustedHere() {
    if (!runningUnderWine()) return {};
    HANDLE token = nullptr;
    // When the account cannot be read the list stays empty, which makes the check stricter, not
    // looser.
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    std::vector<std::string> out;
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

// The owner of a security descriptor as a SID string ("" when it has none).
std::string ownerOf(PSECURITY_DESCRIPTOR sd) {
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    // A descriptor that cannot be read gives the same empty string as one without an owner. It
    // matches no SID in trustedSids(), so a link with such a descriptor is refused.
    if (!::GetSecurityDescriptorOwner(sd, &owner, &defaulted) || owner == nullptr) return {};
    return sidText(owner);
}

bool trustedHere(const std::string& sid, const std::vector<std::string>& alsoTrusted) {
    return contains(trustedSids(), sid) || contains(alsoTrusted, sid);
}

std::string namesOf(const std::vector<std::string>& sids) {
    std::string names;
    for (const std::string& w : sids) names += (names.empty() ? "" : ", ") + accountName(w);
    return names;
}

// Reads one place itself: a link is opened as the link, not followed.
Error readPlace(const std::wstring& path, PlaceRead& out) {
    HANDLE h = ::CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD code = ::GetLastError();
        // Absence is not an error here, and the caller decides what it means: readPath and
        // checkProgramFolder refuse it, while checkConfigFile accepts a missing file.
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            out.exists = false;
            return {};
        }
        return Error("cannot open " + narrow(path) + " to read who may change it: " + systemErrorText(code));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // Errors are kept until the handle is closed, so that both outcomes go through the same
    // CloseHandle. out.exists is set only after both reads have succeeded.
    Error err;
    if (!::GetFileInformationByHandle(h, &info)) {
        err = Error("cannot read the attributes of " + narrow(path) + ": " + systemErrorText(::GetLastError()));
    } else {
        DWORD rc = ::GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                     nullptr, nullptr, nullptr, nullptr, &out.sd.sd);
        // GetSecurityInfo returns its error code directly and does not report through
        // GetLastError.
        if (rc != ERROR_SUCCESS) err = Error("cannot read who may change " + narrow(path) + ": " + systemErrorText(rc));
    }
    ::CloseHandle(h);
    if (err) return err;
    out.exists = true;
    out.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    out.reparsePoint = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    return {};
}

// Walks and judges a folder's path as written and, when a link lies on it, as resolved.
Error walkFolder(const std::wstring& canonical, bool lastIsFolder, const std::vector<std::string>& also) {
    std::vector<PlaceRead> read;
    std::vector<PathLink> links;
    if (Error err = readPath(canonical, read, links)) return err;
    // The path as written is judged before a link is followed, so a link whose owner could point
    // it elsewhere is refused first; its present target would prove nothing.
    if (Error err = judgePath(links, lastIsFolder, also)) return err;
    bool linked = std::any_of(links.begin(), links.end(), [](const PathLink& l) { return l.reparsePoint; });
    if (!linked) return {};
    std::wstring resolved;
    if (Error err = resolvedPath(canonical, resolved)) return err;
    if (Error err = readPath(resolved, read, links)) return err;
    return judgePath(links, lastIsFolder, also);
}

// Brings a folder's path into the one form pathPlaces expects: absolute, with an upper-case drive
// letter and without a trailing backslash except at the root. So c:/Data/ becomes C:\Data.
// canonical is written only on success.
Error canonicalFolder(const std::wstring& path, std::wstring& canonical) {
    auto isDrivePath = [](const std::wstring& p) {
        return p.size() >= 3 && ((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z')) && p[1] == L':' &&
               (p[2] == L'\\' || p[2] == L'/');
    };
    // Tested before resolving, because GetFullPathNameW would complete a relative path from the
    // current directory and so hide that it was not a full one.
    if (!isDrivePath(path))
        return Error(narrow(path) + " is not a full path on a local drive (such as C:\\Program Files\\...)");
    // The measuring call counts the terminating null, but the second call returns the length
    // without it. A result at or above the buffer's size therefore means that the path did not
    // fit.
    DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0 || n > 32768) return Error("cannot resolve " + narrow(path) + ": " + systemErrorText(::GetLastError()));
    std::wstring buf(n, L'\0');
    n = ::GetFullPathNameW(path.c_str(), DWORD(buf.size()), buf.data(), nullptr);
    if (n == 0 || n >= buf.size())
        return Error("cannot resolve " + narrow(path) + ": " + systemErrorText(::GetLastError()));
    buf.resize(n);
    // Tested again after resolving, because the lines below and pathPlaces rely on the first three
    // characters being a drive's root.
    if (!isDrivePath(buf))
        return Error(narrow(path) + " is not a full path on a local drive (such as C:\\Program Files\\...)");
    while (buf.size() > 3 && buf.back() == L'\\') buf.pop_back();
    if (buf[0] >= L'a' && buf[0] <= L'z') buf[0] = wchar_t(buf[0] - L'a' + L'A');
    canonical = buf;
    return {};
}

std::vector<std::wstring> pathPlaces(const std::wstring& canonical) {
    std::vector<std::wstring> places;
    if (canonical.size() < 3) return places;
    // The root keeps its backslash, since "C:" alone means the current folder of that drive.
    // C:\Program Files\App gives C:\, then C:\Program Files, then C:\Program Files\App.
    places.push_back(canonical.substr(0, 3));
    for (size_t pos = 3; pos < canonical.size();) {
        size_t next = canonical.find(L'\\', pos);
        if (next == std::wstring::npos) next = canonical.size();
        // An empty part between two backslashes adds no place.
        if (next > pos) places.push_back(canonical.substr(0, next));
        pos = next + 1;
    }
    return places;
}

Error judgePath(const std::vector<PathLink>& links, bool lastIsFolder, const std::vector<std::string>& alsoTrusted) {
    // Goes from the root downwards and stops at the first place that fails, so the message names
    // the highest one.
    for (size_t i = 0; i < links.size(); ++i) {
        const PathLink& link = links[i];
        std::string place = narrow(link.path);
        std::string owner = ownerOf(link.sd);
        // Whoever owns a link can rewrite its access list and then its target, so the owner is
        // judged before the entries.
        if (link.reparsePoint && !trustedHere(owner, alsoTrusted))
            return Error(place + " is a link (junction or symbolic link) owned by " + accountName(owner) +
                         ", who may point it elsewhere at any time; " + kWhy +
                         ". Install into a real folder, or have an administrator make the link again (then "
                         "Administrators own it).");
        // Only the last place gets the stricter Folder role, and only if the caller says that it
        // is the folder itself; its parents are judged as ancestors.
        bool folder = lastIsFolder && i + 1 == links.size();
        std::vector<std::string> writers;
        if (Error err = untrustedWriters(link.sd, folder ? GuardRole::Folder : GuardRole::Ancestor, alsoTrusted,
                                         writers))
            return Error("cannot read who may change " + place + ": " + err.message());
        if (writers.empty()) continue;
        if (folder)
            return Error("the folder " + place + " may be changed by " + namesOf(writers) + ", " + kTrustedText +
                         "; " + kWhy +
                         ". Install into Program Files (the installer does), or let only Administrators and SYSTEM "
                         "change the folder, from an administrator's command prompt: " + lockCommand(place));
        return Error("the folder " + place + ", above the program, may be deleted, renamed or have its owner or "
                     "access list changed by " + namesOf(writers) + ", " + kTrustedText +
                     "; whoever can do that can put a folder of their own, with their own program, in its "
                     "place, and " + kWhy + ". Install into Program Files (the default), or into a folder "
                     "whose every parent only administrators may change (for example a new folder directly "
                     "under a drive's root), or let only Administrators and SYSTEM change " + place +
                     " (this also changes who may change what is in it): " + lockCommand(place));
    }
    return {};
}

// Checks the folder first and the program second. Both are needed: a file with a strict access
// list can still be swapped through its folder, and a strict folder may hold a file with a looser
// list of its own.
Error checkProgramFolder(const std::wstring& programPath) {
    size_t slash = programPath.find_last_of(L"\\/");
    // A bare file name is refused, because the folder it would be found in is not known from the
    // text.
    if (slash == std::wstring::npos) return Error("the program's path has no folder: " + narrow(programPath));
    std::wstring folder = programPath.substr(0, slash);
    if (folder.empty() || folder.back() == L':') folder.push_back(L'\\'); // a drive's root
    std::wstring canonical;
    if (Error err = canonicalFolder(folder, canonical)) return Error("the program's folder " + err.message());

    std::vector<std::string> also = alsoTrustedHere();
    if (Error err = walkFolder(canonical, true, also)) return err;

    // The program: the link itself (when it is one) and what it leads to.
    PlaceRead self;
    // readPlace opens a link as the link, so self describes the link's own owner and not that of
    // its target.
    if (Error err = readPlace(programPath, self)) return err;
    if (!self.exists) return Error("the program " + narrow(programPath) + " does not exist");
    std::string owner = ownerOf(self.sd.sd);
    if (self.reparsePoint && !trustedHere(owner, also))
        return Error("the program " + narrow(programPath) + " is a link owned by " + accountName(owner) +
                     ", who may point it elsewhere at any time; " + kWhy + ". Install the program itself.");
    PSECURITY_DESCRIPTOR sd = nullptr;
    // Reading by name follows a link, so this descriptor belongs to the file that would really
    // run. For a plain file it is the same object as above.
    DWORD rc = ::GetNamedSecurityInfoW(programPath.c_str(), SE_FILE_OBJECT,
                                       OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                       nullptr, nullptr, &sd);
    if (rc != ERROR_SUCCESS)
        return Error("cannot read who may change " + narrow(programPath) + ": " + systemErrorText(rc));
    std::vector<std::string> writers;
    // writers receives copies of the SIDs as text, so the descriptor can be freed before the
    // result is looked at.
    Error err = untrustedWriters(sd, GuardRole::File, also, writers);
    ::LocalFree(sd);
    if (err) return Error("cannot read who may change " + narrow(programPath) + ": " + err.message());
    if (writers.empty()) return {};
    std::string f = narrow(canonical);
    return Error("the program " + narrow(programPath) + " may be changed by " + namesOf(writers) + ", " +
                 kTrustedText + "; " + kWhy +
                 ". Install into Program Files (the installer does), or let only Administrators and SYSTEM "
                 "change the folder, from an administrator's command prompt: " + lockCommand(f));
}

// Describes what one SID may change, for a message. It walks the entries by the same rules as
// untrustedWriters, but returns an empty string when the list cannot be read, and judgeConfigFile
// then shows the account's name alone.
std::string grantedText(PSECURITY_DESCRIPTOR sd, const std::string& sid, GuardRole role) {
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (!::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted)) return {};
    // Matches untrustedWriters, which reports Everyone as the sole writer in this case.
    if (!present || dacl == nullptr) return sid == kEveryone ? "no access list: everyone may do everything" : "";
    const bool folder = role == GuardRole::Folder;
    ACCESS_MASK granted = 0;
    bool ownerRightsGiven = false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* raw = nullptr;
        if (!::GetAce(dacl, i, &raw)) return {};
        const auto* header = static_cast<const ACE_HEADER*>(raw);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) continue;
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
        const std::string who = sidText(const_cast<DWORD*>(&ace->SidStart));
        const bool applies = (header->AceFlags & INHERIT_ONLY_ACE) == 0;
        const bool handedDown = folder && (header->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) != 0;
        if (applies && who == kOwnerRights) ownerRightsGiven = true;
        // Rights from several entries add up, cut down to the bits that matter for the role;
        // reading rights are therefore not mentioned.
        if (who == sid && (applies || handedDown)) granted |= ace->Mask & changeMask(role);
    }
    std::string words;
    auto add = [&words](const char* word) { words += (words.empty() ? "" : ", ") + std::string(word); };
    // The owner's implicit right appears in no entry, so it is named separately unless an
    // owner-rights entry has replaced it.
    if (!ownerRightsGiven && ownerOf(sd) == sid) add("owner, so it may rewrite the access list");
    // "Full control" here means each file right that changeMask asks about. For a file that is
    // 0xD0006: delete, change permissions, take ownership, write data and append data. Modify
    // leaves only 0x10006 of it and is spelled out as "write data, append data, delete".
    const ACCESS_MASK all = FILE_ALL_ACCESS & changeMask(role);
    if ((granted & GENERIC_ALL) != 0 || (granted & all) == all)
        add("full control");
    else {
        if (granted & GENERIC_WRITE) add("write");
        // The same bit has two meanings, so the wording follows the role.
        if (granted & FILE_WRITE_DATA) add(folder ? "add files" : "write data");
        if (granted & FILE_APPEND_DATA) add(folder ? "add folders" : "append data");
        if (granted & DELETE) add("delete");
        if (granted & FILE_DELETE_CHILD) add("delete what is in it");
        if (granted & WRITE_DAC) add("change permissions");
        if (granted & WRITE_OWNER) add("take ownership");
    }
    return words;
}

// Judges a configuration file from a descriptor already read, without opening anything itself.
// checkConfigFile calls it once for the file or link and, for a link, again for the target.
Error judgeConfigFile(const std::string& path, PSECURITY_DESCRIPTOR sd, bool reparsePoint,
                      const std::vector<std::string>& alsoTrusted) {
    constexpr const char* why = "the service runs as SYSTEM and sends every document it reads to the server this "
                                "file names, so whoever can change the file receives them";
    const std::string owner = ownerOf(sd);
    // Checked before the entries, because the link's owner could change where it leads whatever
    // its target's access list says.
    if (reparsePoint && !trustedHere(owner, alsoTrusted))
        return Error("the configuration file " + path + " is a link owned by " + accountName(owner) +
                     ", who may point it elsewhere at any time; " + why +
                     ". Replace the link with the file itself, made by an administrator.");
    std::vector<std::string> writers;
    if (Error err = untrustedWriters(sd, GuardRole::File, alsoTrusted, writers))
        return Error("cannot read who may change " + path + ": " + err.message());
    if (writers.empty()) return {};
    std::string grants;
    for (const std::string& w : writers) {
        std::string rights = grantedText(sd, w, GuardRole::File);
        // Several writers are joined with semicolons, because the rights inside the brackets are
        // already separated by commas.
        grants += (grants.empty() ? "" : "; ") + accountName(w) + (rights.empty() ? "" : " (" + rights + ")");
    }
    return Error("the configuration file " + path + " may be changed by " + grants + ", " + kTrustedText + "; " +
                 why + ". Let only Administrators and SYSTEM change it, from an administrator's command prompt: "
                 "icacls \"" + path + "\" /setowner *S-1-5-32-544 & icacls \"" + path +
                 "\" /inheritance:r /grant:r *S-1-5-32-544:F *S-1-5-18:F *S-1-5-32-545:RX");
}

Error checkConfigFile(const std::wstring& path) {
    // A relative path is accepted here and completed from the current directory, unlike in
    // canonicalFolder, which therefore gets a folder that is already absolute.
    DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0 || n > 32768) return Error("cannot resolve " + narrow(path) + ": " + systemErrorText(::GetLastError()));
    std::wstring full(n, L'\0');
    n = ::GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr);
    if (n == 0 || n >= full.size())
        return Error("cannot resolve " + narrow(path) + ": " + systemErrorText(::GetLastError()));
    full.resize(n);
    const size_t slash = full.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return Error("the configuration file's path has no folder: " + narrow(full));
    std::wstring folder = full.substr(0, slash);
    // For C:\a.ini the text before the last backslash is "C:", which canonicalFolder would refuse;
    // with the backslash back it is the drive's root.
    if (folder.empty() || folder.back() == L':') folder.push_back(L'\\');
    std::wstring canonical;
    if (Error err = canonicalFolder(folder, canonical))
        return Error("the configuration file's folder " + err.message());
    const std::vector<std::string> also = alsoTrustedHere();
    // Judged even if the file does not exist, because whoever may add files to the folder could
    // create it later.
    if (Error err = walkFolder(canonical, true, also))
        return Error("the configuration file's folder: " + err.message());

    PlaceRead self;
    if (Error err = readPlace(full, self)) return err;
    // Having no configuration file is no failure; its folder has passed by now.
    if (!self.exists) return {};
    if (Error err = judgeConfigFile(narrow(full), self.sd.sd, self.reparsePoint, also)) return err;
    // For a plain file the descriptor just judged is the file's own, so the work is done.
    if (!self.reparsePoint) return {};
    // A link an administrator owns: what it leads to is what the service reads.
    PSECURITY_DESCRIPTOR sd = nullptr;
    DWORD rc = ::GetNamedSecurityInfoW(full.c_str(), SE_FILE_OBJECT,
                                       OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                       nullptr, nullptr, &sd);
    if (rc != ERROR_SUCCESS) return Error("cannot read who may change " + narrow(full) + ": " + systemErrorText(rc));
    // reparsePoint is false because this descriptor is the target's. The link's own owner was
    // judged above, and only the target's writers are left to check.
    Error err = judgeConfigFile(narrow(full), sd, false, also);
    ::LocalFree(sd);
    return err;
}

} // namespace vc::win
