// The versions of the libraries the check program was built with (the Debian source package
// versions the build used), so that a fleet inventory of the check's JSON shows them per desk.
#pragma once

#include <string>
#include <vector>

namespace vc::check {

struct BuiltWith {
    std::string name;    // "curl", the TLS library ("openssl" or "Schannel"), "hidapi"
    std::string version; // the Debian source version, e.g. "7.88.1-10+deb12u15"
};

std::vector<BuiltWith> builtWith();

// "curl 7.88.1-10+deb12u15, openssl 3.0.19-1~deb12u2, hidapi 0.13.1-1"
std::string builtWithLine();

// The JSON array [{"name":...,"version":...},...] for the check's "builtWith" key.
std::string builtWithJson();

} // namespace vc::check
