/*
 * Decides whether an installation folder may be used. The path is put in canonical form, then the
 * folder or, while it is missing, its parent is read and walked by the folder guard's rules. For
 * an existing folder the entries directly in it are judged next, and the leftover work folder is
 * removed last. Each step runs only when the one before it raised no error, so nothing is deleted
 * in a folder that was refused.
 */
#include "install_folder_windows.hpp"

#include "folder_guard_windows.hpp"
#include "text_conv.hpp"

#include <windows.h>

#include <string>
#include <vector>

namespace vc::win {

namespace {

// Compares ordinally without regard to case, so "Setup" and "setup" match whatever the locale.
bool sameFolder(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// Removes a tree without following a link in it: a link itself is removed, not what it
// points to. Depth is bounded.
Error removeTree(const std::wstring& path, int depth) {
    // The first call passes 0, so entries down to 64 levels below the work folder are handled and
    // the 65th ends the removal with an error.
    if (depth > 64) return Error("cannot remove " + narrow(path) + ": it is nested too deep");
    PlaceRead r;
    if (Error err = readPlace(path, r)) return err;
    if (!r.exists) return {};
    // Only a real folder is listed. A junction or directory link goes straight to
    // RemoveDirectoryW, which takes away the link and leaves its target's contents.
    if (r.directory && !r.reparsePoint) {
        WIN32_FIND_DATAW data;
        HANDLE find = ::FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                         nullptr, 0);
        // A listing that cannot be opened is not reported here: RemoveDirectoryW below refuses a
        // folder that still has entries, and its error is returned.
        if (find != INVALID_HANDLE_VALUE) {
            Error err;
            do {
                std::wstring name = data.cFileName;
                if (name == L"." || name == L"..") continue;
                err = removeTree(path + L"\\" + name, depth + 1);
            } while (!err && ::FindNextFileW(find, &data));
            ::FindClose(find);
            if (err) return err;
        }
    }
    BOOL ok = FALSE;
    if (r.directory) {
        ok = ::RemoveDirectoryW(path.c_str());
    } else {
        ok = ::DeleteFileW(path.c_str());
        // A read-only file fails with access denied; its attributes are reset and the deletion is
        // tried once more.
        if (!ok && ::GetLastError() == ERROR_ACCESS_DENIED && !r.reparsePoint &&
            ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL))
            ok = ::DeleteFileW(path.c_str());
    }
    if (!ok) return Error("cannot remove " + narrow(path) + ": " + systemErrorText(::GetLastError()));
    return {};
}

// What lies directly in an existing installation folder (but `skip`) may be changed only by
// trusted accounts.
Error judgeContents(const std::wstring& folder, const std::wstring& skip, const std::vector<std::string>& also) {
    WIN32_FIND_DATAW data;
    HANDLE find =
        ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) return {};
        return Error("cannot list " + narrow(folder) + ": " + systemErrorText(code));
    }
    Error err;
    do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L".." || sameFolder(name, skip)) continue;
        std::wstring path = folder + L"\\" + name;
        PlaceRead r;
        // An entry gone since the listing is passed over; a failed read sets err, which ends the
        // loop at its condition.
        if ((err = readPlace(path, r)) || !r.exists) continue;
        std::string owner = ownerOf(r.sd.sd);
        std::vector<std::string> writers;
        // A link with an untrusted owner is reported by that owner alone; any other entry, a link
        // with a trusted owner included, is judged by its access rights.
        if (r.reparsePoint && !trustedHere(owner, also)) writers.push_back(owner);
        else if ((err = untrustedWriters(r.sd.sd, r.directory ? GuardRole::Folder : GuardRole::File, also, writers)))
            err = Error("cannot read who may change " + narrow(path) + ": " + err.message());
        if (!err && !writers.empty())
            err = Error(narrow(path) + " may be changed by " + namesOf(writers) + ", " + kTrustedText +
                        "; an earlier installation leaves nothing that others may change. Remove it (or let only "
                        "Administrators and SYSTEM change it) and run the setup again.");
    } while (!err && ::FindNextFileW(find, &data));
    ::FindClose(find);
    return err;
}

} // namespace

Error checkInstallFolder(const std::wstring& folder, const std::wstring& workName) {
    std::wstring canonical;
    if (Error err = canonicalFolder(folder, canonical)) return Error("The installation folder " + err.message() + ".");
    std::vector<std::wstring> places = pathPlaces(canonical);
    // The last place is the folder and the one before it its parent: for C:\Program Files\X that
    // is C:\Program Files. With fewer than two there is no parent.
    if (places.size() < 2)
        return Error("The installation folder " + narrow(canonical) + " is a drive's root.");
    std::string f = narrow(canonical);
    std::vector<std::string> also = alsoTrustedHere();

    PlaceRead self;
    if (Error err = readPlace(canonical, self)) return Error(err.message() + ".");
    if (!self.exists) {
        // Made by the installer: it gets what its parent hands down.
        const std::wstring& parent = places[places.size() - 2];
        PlaceRead p;
        if (Error err = readPlace(parent, p)) return Error(err.message() + ".");
        if (!p.exists || !p.directory)
            return Error("The folder " + narrow(parent) + ", where the installation folder " + f +
                         " is to be made, does not exist. Check the Program Files folder's location "
                         "(ProgramFilesDir in HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion).");
        if (Error err = walkFolder(parent, true, also)) return Error("Cannot install into " + f + ": " + err.message());
        return {};
    }
    if (!self.directory) return Error(f + " is a file, not a folder: remove it and run the setup again.");
    if (self.reparsePoint)
        return Error(f + " is a link (junction or symbolic link), not a folder; the service runs as SYSTEM from "
                         "this folder, so it must be a real folder. Remove the link and run the setup again.");
    Error err = walkFolder(canonical, true, also);
    // workName is skipped here because the next step removes it whole, whoever may change it.
    if (!err) err = judgeContents(canonical, workName, also);
    if (!err) err = removeTree(canonical + L"\\" + workName, 0);
    if (err) return Error("Cannot install into " + f + ": " + err.message());
    return {};
}

} // namespace vc::win
