#pragma once
// The worked example document A (an ID card) as the reader delivers it, and its exact JSON body.
#include "desko.hpp"

namespace vctest {

inline desko::IcaoDocument exampleDocumentA() {
    desko::IcaoDocument d;
    d.icaoType = "I";
    d.country = "UTO";
    d.number = "XA1234567";
    d.name = "TEST CASE";
    d.surname = "SAMPLE";
    d.sex = "F";
    d.nationality = "NLD";
    d.birth = {"85", "06", "15", "1", true};
    d.expire = {"30", "01", "01", "9", true};
    return d;
}

inline constexpr char kExampleDocumentAJson[] =
    R"({"type":"I","subtype":"","country":"UTO","number":"XA1234567","name":"TEST CASE","surname":"SAMPLE","pin":"","sex":"F","nationality":"NLD","birth":{"year":"85","month":"06","day":"15","checksum":"1","checksumok":true},"expire":{"year":"30","month":"01","day":"01","checksum":"9","checksumok":true}})";

} // namespace vctest
