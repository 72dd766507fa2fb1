#pragma once
// The service runs as LocalSystem: whoever can change its program, or its folder (where the
// system looks first for the DLLs the program loads), can run code as SYSTEM. Before "install"
// registers the program, its folder and the program itself are checked for rights that let
// anyone but the system's own accounts change them.
#include "error.hpp"

#include <windows.h>

#include <string>
#include <vector>

namespace vc::win {

// The accounts that may change the service's files: Administrators, SYSTEM and
// TrustedInstaller, as SID strings.
const std::vector<std::string>& trustedSids();

// The SIDs (string form, in the order met, each once) that the security descriptor lets
// change the object (a folder, or a file when folder is false) without being trusted: an
// allow entry that applies to the object and grants one of DELETE, WRITE_DAC, WRITE_OWNER,
// FILE_WRITE_DATA, FILE_APPEND_DATA, GENERIC_WRITE, GENERIC_ALL or, on a folder,
// FILE_DELETE_CHILD; on a folder also an inherit-only entry that files made in it would get.
// Deny entries are not subtracted (a right granted anywhere counts). CREATOR OWNER and
// CREATOR GROUP entries stand for whoever creates a file later and match no one themselves.
// An untrusted owner counts (it may always rewrite the access list) unless an OWNER RIGHTS
// entry takes that right away. No access list at all lets everyone do everything: Everyone
// (S-1-1-0). An allow entry of a kind not read here counts as "?ace-type-N".
// `alsoTrusted` adds SIDs to the trusted ones. Fails only on a malformed descriptor.
Error untrustedWriters(PSECURITY_DESCRIPTOR sd, bool folder, const std::vector<std::string>& alsoTrusted,
                       std::vector<std::string>& writers);

// Checks the folder of the program and the program file itself; the error names what lets
// whom change it and how to fix it.
Error checkProgramFolder(const std::wstring& programPath);

} // namespace vc::win
