// The launcher's configuration keys and the front-end address built from them.
#include "ini.hpp"
#include "launcher.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct AddressCase {
    const char* name;
    const char* ini;
    std::optional<std::string> address; // nothing: ServerURL does not parse
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class FrontEndAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(FrontEndAddress, FromConfigurationFile) {
    const AddressCase& c = GetParam();
    vc::IniFile ini;
    ASSERT_FALSE(ini.parse(c.ini)) << "the fixture must be a valid file";
    vc::thin::LauncherConfig config = vc::thin::readLauncherConfig(ini);

    std::string address = "untouched";
    vc::Error err = vc::thin::frontEndAddress(config, address);
    if (c.address) {
        ASSERT_FALSE(err) << err.message();
        EXPECT_EQ(address, *c.address);
    } else {
        ASSERT_TRUE(err) << "parsed into " << address;
        EXPECT_FALSE(err.message().empty());
        EXPECT_EQ(address, "untouched");
    }
}

const AddressCase kAddressCases[] = {
    {"UpperCaseSchemeWithPortAndPath",
     "[global]\nserverURL = HTTPS://frontend.example:8443/app/index.html?x=1#top\nclientID = ws-07\n",
     "https://frontend.example:8443/#/?clientID=ws-07"},
    {"UserInfoDropped", "[global]\nserverURL = http://user:secret@10.0.0.5:8080/\nclientID = abc\n",
     "http://10.0.0.5:8080/#/?clientID=abc"},
    {"NoGlobalSection", "[desko]\nenabled = yes\n", ":///#/?clientID="},
    {"EmptyFile", "", ":///#/?clientID="},
    {"GlobalWithoutKeys", "[global]\ncheckCertificate = no\n", ":///#/?clientID="},
    {"ClientIdWithSpace", "[global]\nserverURL = http://frontend.example\nclientID = desk 12\n",
     "http://frontend.example/#/?clientID=desk%2012"},
    {"ClientIdReservedEncoded", "[global]\nserverURL = http://h:81\nclientID = a&b=c/%41?\n",
     "http://h:81/#/?clientID=a%26b%3Dc%2F%2541%3F"},
    {"ClientIdUnreservedByteForByte", "[global]\nserverURL = http://h\nclientID = Desk_7.a~b-C\n",
     "http://h/#/?clientID=Desk_7.a~b-C"},
    {"ClientIdBlank", "[global]\nserverURL = http://h\nclientID = desk 7\n", "http://h/#/?clientID=desk%207"},
    {"ClientIdAmpersand", "[global]\nserverURL = http://h\nclientID = a&b\n", "http://h/#/?clientID=a%26b"},
    {"ClientIdPlus", "[global]\nserverURL = http://h\nclientID = a+b\n", "http://h/#/?clientID=a%2Bb"},
    {"ClientIdPercent", "[global]\nserverURL = http://h\nclientID = 50%\n", "http://h/#/?clientID=50%25"},
    {"ClientIdUmlaut", "[global]\nserverURL = http://h\nclientID = \xC3\xA4\n", "http://h/#/?clientID=%C3%A4"},
    {"ClientIdHashBackQuoted", "[global]\nserverURL = http://h\nclientID = `#1`\n", "http://h/#/?clientID=%231"},
    {"NoSchemeGivesBareSeparator", "[global]\nserverURL = //frontend.example:81/x\nclientID = 7\n",
     "://frontend.example:81/#/?clientID=7"},
    {"OnlyGlobalCounts",
     "serverURL = http://default.example/\nclientID = d\n[global]\nclientID = g\n"
     "[global.sub]\nserverURL = http://sub.example/\n[other]\nserverURL = http://other.example/\n",
     ":///#/?clientID=g"},
    {"InvalidPort", "[global]\nserverURL = http://frontend.example:80a/\nclientID = x\n", std::nullopt},
    {"InvalidPercentEscape", "[global]\nserverURL = http://frontend.example/%zz\nclientID = x\n", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Table, FrontEndAddress, ::testing::ValuesIn(kAddressCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
