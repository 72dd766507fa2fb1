// The workstation check's decisions: the USB ids of Windows device ids (recorded from real
// adapters; Wine's SetupAPI lists none), the nearest known name of a typo, the printed forms
// and exit codes, and the reader row over a fake HID library.
#include "built_with.hpp"
#include "checks.hpp"
#include "desko.hpp"
#include "fake_hid.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace vc::check;

struct IdCase {
    const char* what;
    const char* hardwareID;
    const char* instanceID;
    std::optional<std::uint16_t> vendor, product;
    const char* serial;
};

class UsbIdsFromDeviceIds : public testing::TestWithParam<IdCase> {};

TEST_P(UsbIdsFromDeviceIds, ParsesVendorProductAndSerial) {
    const IdCase& c = GetParam();
    UsbIds ids = parseUsbIds(c.hardwareID, c.instanceID);
    EXPECT_EQ(ids.vendorID, c.vendor);
    EXPECT_EQ(ids.productID, c.product);
    EXPECT_EQ(ids.serialNumber, c.serial);
}

INSTANTIATE_TEST_SUITE_P(
    Recorded, UsbIdsFromDeviceIds,
    testing::Values(
        IdCase{"CDC adapter with serial", "USB\\VID_2341&PID_0043&REV_0001", "USB\\VID_2341&PID_0043\\75833353035351D05171",
               0x2341, 0x0043, "75833353035351D05171"},
        IdCase{"no serial: Windows makes up an id with &", "USB\\VID_067B&PID_2303&REV_0300",
               "USB\\VID_067B&PID_2303\\5&2B8E7A4&0&2", 0x067B, 0x2303, ""},
        IdCase{"interface of a composite device", "USB\\VID_10C4&PID_EA60&REV_0100&MI_00",
               "USB\\VID_10C4&PID_EA60&MI_00\\6&1C7D3F8E&0&0000", 0x10C4, 0xEA60, ""},
        IdCase{"FTDI's own bus", "FTDIBUS\\COMPORT&VID_0403&PID_6001", "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000",
               0x0403, 0x6001, "A50285BIA"},
        IdCase{"lower-case digits", "usb\\vid_1a86&pid_7523&rev_0264", "USB\\VID_1A86&PID_7523\\5&1234&0&1",
               0x1A86, 0x7523, ""},
        IdCase{"built-in UART", "ACPI\\PNP0501", "ACPI\\PNP0501\\0", std::nullopt, std::nullopt, ""},
        IdCase{"a VID_ inside another word is no id", "ROOT\\XVID_1234&PID_5678", "ROOT\\PORTS\\0000",
               std::nullopt, std::nullopt, ""},
        IdCase{"too few digits", "USB\\VID_12&PID_5678", "USB\\X\\Y", std::nullopt, std::nullopt, ""},
        IdCase{"empty", "", "", std::nullopt, std::nullopt, ""}),
    [](const testing::TestParamInfo<IdCase>& info) { return "case" + std::to_string(info.index); });

TEST(UsbIdText, FourHexDigitsEach) {
    EXPECT_EQ(usbIdText(0x0744, 0x001D), "0744:001d");
    EXPECT_EQ(usbIdText(0, 0xFFFF), "0000:ffff");
}

TEST(NearestName, SuggestsOnlyLikelyTypos) {
    const std::vector<std::string> keys = {"serverURL", "clientID", "checkCertificate"};
    const std::vector<std::string> sections = {"global", "desko", "codeReader", "irtemp"};
    struct Case {
        const char* name;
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

std::vector<Row> sampleRows() {
    return {{"config.file", Status::Ok, "read config.ini", ""},
            {"config.names", Status::Warning, "`serverUrl`: not a setting; did you mean `serverURL`? \"quoted\" \\ back",
             "correct the names"},
            {"a.very.long.identifier.that.passes.the.id.column", Status::Error,
             std::string(250, 'x') + " " + "w\u00e4rter " + std::string(40, 'y'), "fix it"}};
}

TEST(Rows, TableFitsTheWidthAndMarksEachRow) {
    for (bool colour : {false, true}) {
        std::string table = renderTable(sampleRows(), colour);
        std::istringstream lines(table);
        std::string line;
        int marks = 0;
        while (std::getline(lines, line)) {
            std::string plain = line;
            for (std::size_t at; (at = plain.find("\x1b[")) != std::string::npos;) plain.erase(at, plain.find('m', at) - at + 1);
            std::size_t columns = 0;
            for (char c : plain) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            EXPECT_LE(columns, kTableWidth) << line;
            if (plain.starts_with("\u2713 ") || plain.starts_with("! ") || plain.starts_with("\u2717 ")) ++marks;
        }
        EXPECT_EQ(marks, 3);
        EXPECT_EQ(table.find("\x1b[") != std::string::npos, colour);
        EXPECT_NE(table.find("fix: correct the names"), std::string::npos);
    }
}

RunInfo sampleInfo() {
    RunInfo info;
    info.version = "1.2.3";
    info.clientId = "desk-7";
    info.endpoint = "https://s/api/dpnetwork?clientId=desk-7";
    info.host = "PC1";
    info.time = "2026-01-02T03:04:05Z";
    return info;
}

TEST(Rows, JsonHasTheRunEveryRowAndTheWorstStatus) {
    const std::string head = "{\"version\":\"1.2.3\",\"clientId\":\"desk-7\",\"endpoint\":"
                             "\"https://s/api/dpnetwork?clientId=desk-7\",\"host\":\"PC1\",\"time\":"
                             "\"2026-01-02T03:04:05Z\",";
    EXPECT_EQ(renderJson(sampleInfo(), {{"a", Status::Ok, "f\"1", ""}, {"b", Status::Warning, "w", "x"},
                                        {"c", Status::Skipped, "why", ""}}),
              head + "\"rows\":[{\"id\":\"a\",\"status\":\"ok\",\"found\":\"f\\\"1\",\"fix\":\"\"},"
                     "{\"id\":\"b\",\"status\":\"warning\",\"found\":\"w\",\"fix\":\"x\"},"
                     "{\"id\":\"c\",\"status\":\"skipped\",\"found\":\"why\",\"fix\":\"\"}],\"status\":\"warning\"}\n");
    // No file: no clientId and no endpoint; further members follow the fixed ones.
    RunInfo bare = sampleInfo();
    bare.clientId.reset();
    bare.endpoint.reset();
    bare.extra = {{"more", "{\"x\":1}"}};
    EXPECT_EQ(renderJson(bare, {}), "{\"version\":\"1.2.3\",\"clientId\":null,\"endpoint\":null,\"host\":\"PC1\","
                                    "\"time\":\"2026-01-02T03:04:05Z\",\"more\":{\"x\":1},\"rows\":[],\"status\":\"ok\"}\n");
}

TEST(Rows, JsonIsAsciiWhateverTheTextHolds) {
    struct Case {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"plain", "a\"b", "a\"b"},
        {"two bytes", "w\u00e4rter", "w\\u00e4rter"},
        {"three bytes", "\u20ac 5", "\\u20ac 5"},
        {"above U+FFFF: a surrogate pair", "\U0001F600", "\\ud83d\\ude00"},
        {"a byte that begins nothing", "a\xff" "b", "a\\ufffdb"},
        {"a cut sequence", "a\xc3", "a\\ufffd"},
    };
    for (const Case& c : cases) EXPECT_EQ(asciiJson(c.in), c.out) << c.what;
    RunInfo info = sampleInfo();
    info.host = "B\u00dcRO";
    std::string json = renderJson(info, {{"config.file", Status::Error, "C:\\Users\\J\u00fcrgen\\config.ini", "fix"}});
    for (char c : json) EXPECT_LT(static_cast<unsigned char>(c), 0x80u) << json;
    EXPECT_NE(json.find("\"host\":\"B\\u00dcRO\""), std::string::npos) << json;
}

TEST(Rows, AcceptTurnsOnlyNamedWarningsIntoOk) {
    std::vector<Row> rows = {{"server.tls", Status::Warning, "no check", "set it"},
                             {"config.global.serverURL", Status::Warning, "plain http", "use https"},
                             {"config.global.clientID", Status::Error, "not set", "set it"},
                             {"reader", Status::Ok, "fine", ""},
                             {"eventlog", Status::Skipped, "not asked", ""}};
    acceptWarnings(rows, {"config.global.serverURL", "config.global.clientID", "reader", "eventlog"});
    EXPECT_EQ(rows[0].status, Status::Warning); // not named
    EXPECT_EQ(rows[0].fix, "set it");
    EXPECT_EQ(rows[1].status, Status::Ok);
    EXPECT_EQ(rows[1].found, "accepted: plain http");
    EXPECT_EQ(rows[1].fix, "");
    EXPECT_EQ(rows[2].status, Status::Error); // an error is never accepted
    EXPECT_NE(rows[2].found.find("cannot be accepted"), std::string::npos);
    EXPECT_EQ(rows[3].found, "fine");
    EXPECT_EQ(rows[4].status, Status::Skipped);
    EXPECT_EQ(exitCode(rows), 2);
    rows.erase(rows.begin() + 2);
    EXPECT_EQ(exitCode(rows), 1);
    acceptWarnings(rows, {"server.tls"});
    EXPECT_EQ(exitCode(rows), 0);
}

TEST(Rows, AcceptListSplitsAtCommas) {
    EXPECT_EQ(splitIds("a,b"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(splitIds(" a , b ,,"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(splitIds(""), std::vector<std::string>{});
}

TEST(Rows, ExitCodeFollowsTheWorstRow) {
    EXPECT_EQ(exitCode({}), 0);
    EXPECT_EQ(exitCode({{"a", Status::Ok, "", ""}}), 0);
    EXPECT_EQ(exitCode({{"a", Status::Ok, "", ""}, {"b", Status::Warning, "", "x"}}), 1);
    EXPECT_EQ(exitCode({{"a", Status::Error, "", "x"}, {"b", Status::Warning, "", "x"}}), 2);
    EXPECT_EQ(exitCode({{"a", Status::Skipped, "why", ""}}), 0);
}

TEST(RecoveryRow, SaysTheFailureActionsAsSetBySc) {
    using Kind = RecoveryAction::Kind;
    struct Case {
        const char* what;
        std::vector<RecoveryAction> actions;
        unsigned long reset;
        const char* want;
    } cases[] = {
        {"none registered", {}, 0, "none: after a crash"},
        {"only no-action entries", {{Kind::None, 0}, {Kind::None, 60000}}, 86400, "none: after a crash"},
        {"the advice of the operations notes",
         {{Kind::Restart, 60000}, {Kind::Restart, 60000}, {Kind::Restart, 600000}},
         86400,
         "on failure: restart after 60 s, restart after 60 s, restart after 600 s (the last one for every later "
         "failure); the count starts again after 86400 s without a failure"},
        {"other kinds", {{Kind::Restart, 0}, {Kind::RunCommand, 1500}, {Kind::Reboot, 120000}}, 0,
         "on failure: restart after 0 s, run a command after 1 s, reboot the computer after 120 s"},
    };
    for (const Case& c : cases) {
        std::string got = recoveryText(c.actions, c.reset);
        EXPECT_TRUE(got.starts_with(c.want)) << c.what << ": " << got;
    }
}

desko::DeviceInfo readerInterface(std::uint16_t usage) {
    desko::DeviceInfo info;
    info.path = "reader-path-" + std::to_string(usage);
    info.vendorId = desko::kVendorId;
    info.productId = desko::kProductId;
    info.usage = usage;
    info.product = "Reader";
    info.serialNumber = "S1";
    return info;
}

TEST(ReaderRow, TakesTheServicesInterfaceAndClosesIt) {
    struct Case {
        const char* what;
        bool enabled;
        std::vector<desko::DeviceInfo> present;
        bool opens;
        Status status;
        const char* found;
    } cases[] = {
        {"none attached, enabled", true, {}, true, Status::Warning, "no document reader attached"},
        {"none attached, not enabled", false, {}, true, Status::Ok, "[desko] is not enabled"},
        {"only a keyboard interface", true, {readerInterface(6)}, true, Status::Warning, "no document reader"},
        {"attached", true, {readerInterface(6), readerInterface(1)}, true, Status::Ok, "opened and closed"},
        {"attached, not enabled", false, {readerInterface(1)}, true, Status::Warning, "not enabled"},
        {"cannot be opened", true, {readerInterface(1)}, false, Status::Error, "cannot be opened"},
    };
    for (const Case& c : cases) {
        fakehid::FakeHid hid;
        hid.present = c.present;
        hid.opens = {c.opens};
        ConfigFindings config;
        config.conf.desko.enabled = c.enabled;
        std::vector<Row> rows;
        checkReader(config, hid, rows);
        ASSERT_EQ(rows.size(), 1u) << c.what;
        EXPECT_EQ(rows[0].id, "reader");
        EXPECT_EQ(rows[0].status, c.status) << c.what << ": " << rows[0].found;
        EXPECT_NE(rows[0].found.find(c.found), std::string::npos) << c.what << ": " << rows[0].found;
        if (!hid.opened.empty()) {
            EXPECT_EQ(hid.openedPaths, std::vector<std::string>{"reader-path-1"}) << c.what;
            EXPECT_EQ(hid.opened[0]->closes, 1) << c.what;
        }
    }
}

} // namespace
