// The configuration rows' help with a misspelt name: the nearest known name of a likely typo.
#include "checks.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vc::check;

// A different case or one letter too many or too few still finds the name. Names far from every
// known one, such as port, and a single letter such as x, must give nothing, since a wrong
// suggestion would mislead more than none.
TEST(NearestName, SuggestsOnlyLikelyTypos) {
    const std::vector<std::string> keys = {"serverURL", "clientID", "checkCertificate"};
    const std::vector<std::string> sections = {"global", "desko", "codeReader", "irtemp"};
    struct Case {
        const char* name;
        // A reference, so keys and sections must outlive the cases.
        const std::vector<std::string>& known;
        std::optional<std::string> want;
    } cases[] = {
        {"serverUrl", keys, "serverURL"},        {"clientId", keys, "clientID"},
        {"checkCertificat", keys, "checkCertificate"}, {"serverURLs", keys, "serverURL"},
        {"Global", sections, "global"},          {"codereader", sections, "codeReader"},
        {"irTemp", sections, "irtemp"},          {"port", keys, std::nullopt},
        {"codereaderport", keys, std::nullopt},  {"x", sections, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(nearestName(c.name, c.known), c.want) << c.name;
}

} // namespace
