/*
 * Turns the library versions fixed at build time into one list and renders it as a line for people
 * or as a JSON array. Both writers go through builtWith(), so they show the same components in the
 * same order.
 */
#include "built_with.hpp"

#include "json.hpp"

namespace vc::check {

std::vector<BuiltWith> builtWith() {
    // The build defines these from what it linked (check/CMakeLists.txt).
    return {{"curl", VC_BUILT_WITH_CURL},
            {VC_BUILT_WITH_TLS_NAME, VC_BUILT_WITH_TLS},
            {"hidapi", VC_BUILT_WITH_HIDAPI}};
}

std::string builtWithLine() {
    std::string out;
    for (const BuiltWith& component : builtWith()) {
        if (!out.empty()) out += ", ";
        out += component.name + " " + component.version;
    }
    return out;
}

std::string builtWithJson() {
    std::string out = "[";
    for (const BuiltWith& component : builtWith()) {
        // The opening bracket is already in out, so a comma is due only once it is longer than one
        // character.
        if (out.size() > 1) out += ',';
        out += "{\"name\":";
        json::appendString(out, component.name);
        out += ",\"version\":";
        json::appendString(out, component.version);
        out += '}';
    }
    out += ']';
    return out;
}

} // namespace vc::check
