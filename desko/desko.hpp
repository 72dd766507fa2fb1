#pragma once
// The DESKO reader library: discovery, reading and framing, and the MRZ parser.
#include <string>
#include <vector>

namespace desko {

// A date of the machine-readable zone, kept as written there.
struct IcaoDate {
    std::string Year;
    std::string Month;
    std::string Day;
    std::string Checksum;
    bool ChecksumOk = false;
};

// One parsed document (MRZ). Field order is the order of the JSON members.
struct IcaoDocument {
    std::string TransactionID; // never filled here; left out of the JSON when empty
    std::string IcaoType;
    std::string IcaoSubtype;
    std::string Country;
    std::string Number;
    std::string Name;
    std::string Surname;
    std::string Pin;
    std::string Sex;
    std::string Nationality;
    IcaoDate Birth;
    IcaoDate Expire;
};

} // namespace desko
