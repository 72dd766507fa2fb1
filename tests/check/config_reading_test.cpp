// What the service reads differently from what was written: serverURL's dropped parts, values
// cut at an inline comment, the example values; and one port spelled two ways.
#include "checks.hpp"

#include "endpoint.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vc;
using namespace vc::check;

// The port is kept and a lone slash loses nothing, so neither is reported. Several dropped parts
// are listed in the URL's order, with commas and a final "and".
TEST(ConfigReading, DroppedServerURLParts) {
    struct Case {
        const char* url;
        const char* dropped;
    } cases[] = {
        {"https://s.example.org", ""},
        {"https://s.example.org/", ""},
        {"https://s.example.org:8443/", ""},
        {"https://s.example.org/valdorin", "the path /valdorin"},
        {"https://s.example.org/api/dpnetwork?clientId=x", "the path /api/dpnetwork and the query ?clientId=x"},
        {"https://s.example.org/#/desk", "the fragment #/desk"},
        {"https://u:p@s.example.org/a?b#c", "the user information, the path /a, the query ?b and the fragment #c"},
    };
    for (const Case& c : cases) {
        ServerAddress address;
        // A returned Error that tests false means success, so every URL here must be readable even
        // when parts of it are dropped.
        ASSERT_FALSE(readServerURL(c.url, address)) << c.url;
        EXPECT_EQ(droppedServerURLParts(address.parts), c.dropped) << c.url;
    }
}

// A value is reported when a ; or # cuts it short. Back-quotes, three double quotes and a
// continued line protect the sign, also when the literal runs over several lines. Only a key's
// last line counts, so an earlier cut line that is overridden later is not reported. The reported
// line has lost its outer blanks and line end, and keys before any section belong to DEFAULT.
TEST(ConfigReading, ValuesCutAtAComment) {
    struct Case {
        const char* what;
        const char* text;
        std::vector<std::pair<std::string, std::string>> cut; // section and line
    } cases[] = {
        {"semicolon", "[global]\nclientID = desk;7\n", {{"global", "clientID = desk;7"}}},
        {"hash after blanks", "[global]\r\n  serverURL = https://s/#/x   \r\n", {{"global", "serverURL = https://s/#/x"}}},
        {"whole-line comments are not values", "; clientID = a;b\n# x = y#z\n[global]\n", {}},
        {"back-quotes keep it", "[global]\nclientID = `desk;7`\n", {}},
        {"three double quotes keep it", "[global]\nclientID = \"\"\"desk#7\"\"\"\n", {}},
        {"a literal over lines", "[global]\nclientID = `a\nb;c`\nserverURL = x;y\n", {{"global", "serverURL = x;y"}}},
        {"a continued value keeps them", "[global]\nclientID = a\\\n b;c\n", {}},
        {"the last line of a key counts", "[global]\nclientID = a;b\nclientID = c\n", {}},
        {"the last line cut", "[global]\nclientID = a\nclientID = c#d\n", {{"global", "clientID = c#d"}}},
        {"keys before any section", "clientID = a;b\n[irtemp]\nport = COM3 ; the thermometer\n",
         {{"DEFAULT", "clientID = a;b"}, {"irtemp", "port = COM3 ; the thermometer"}}},
        {"byte-order mark", "\xEF\xBB\xBF[global]\nclientID = a#b\n", {{"global", "clientID = a#b"}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> got;
        // Only section and line are compared here, in the order cutValues gives them; key and
        // written are checked on a single value below.
        for (const CutValue& v : cutValues(c.text)) got.push_back({v.section, v.line});
        EXPECT_EQ(got, c.cut) << c.what;
    }
    const std::vector<CutValue> one = cutValues("[global]\nclientID = desk;7 # seven\n");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].key, "clientID");
    // written keeps everything after the equals sign, including the real comment, since the cut
    // may have fallen inside the intended value: here at ;7 and not at # seven.
    EXPECT_EQ(one[0].written, "desk;7 # seven");
}

// checkReading gets both sides: conf holds the value after the cut, desk, and cutValues holds the
// line as written, desk;7. The row must show both, and its fix puts the value in back-quotes,
// which the cases above show to keep it whole.
TEST(ConfigReading, RowsSayWhatTheServiceReads) {
    Config conf;
    conf.clientID = "desk";
    const ConfigSetting* clientID = findSetting("global", "clientID");
    // Stops the test here, because clientID is dereferenced below.
    ASSERT_NE(clientID, nullptr);
    Row row{"config.global.clientID", Status::Ok, "clientID = \"desk\" (file)", ""};
    checkReading(*clientID, conf, cutValues("[global]\nclientID = desk;7\n"), row);
    EXPECT_EQ(row.status, Status::Warning);
    EXPECT_NE(row.found.find("`clientID = desk;7` gives \"desk\""), std::string::npos) << row.found;
    EXPECT_NE(row.fix.find("clientID = `desk;7`"), std::string::npos) << row.fix;

    // The example values, and values that only look like them.
    struct Case {
        const char* key;
        std::string value;
        bool example;
    } cases[] = {{"clientID", std::string(kExampleClientID), true},
                 {"clientID", "workstation-12", false},
                 {"serverURL", std::string(kExampleServerURL), true},
                 {"serverURL", "http://127.0.0.1:8081", false}};
    for (const Case& c : cases) {
        // Only the setting under test gets the case's value; the other gets an ordinary one. With
        // no cut values passed either, a warning can come only from the tested value.
        Config example;
        example.clientID = c.key == std::string("clientID") ? c.value : "desk-1";
        example.serverURL = c.key == std::string("serverURL") ? c.value : "https://s";
        Row r{"config.global." + std::string(c.key), Status::Ok, "x", ""};
        checkReading(*findSetting("global", c.key), example, {}, r);
        EXPECT_EQ(r.status, c.example ? Status::Warning : Status::Ok) << c.value;
        // The words must appear for example values and be absent for the others, so both
        // directions are checked.
        EXPECT_EQ(r.found.find("still the example value") != std::string::npos, c.example) << r.found;
    }
}

TEST(ConfigReading, OnePortSpelledTwoWays) {
    // Each platform's own spellings of one port.
    const std::string device = serialDevicePath("PORT7");
    // The short name and the device path must match in either order.
    EXPECT_TRUE(sameSerialPort("PORT7", device));
    EXPECT_TRUE(sameSerialPort(device, "PORT7"));
    EXPECT_TRUE(sameSerialPort("PORT7", "PORT7"));
    EXPECT_FALSE(sameSerialPort("PORT7", "PORT8"));
    // PORT7 is the beginning of PORT70, so a comparison by prefix would wrongly take them for one
    // port.
    EXPECT_FALSE(sameSerialPort("PORT7", serialDevicePath("PORT70")));
}

} // namespace
