// The printed forms of the workstation check: the table and the JSON with their rows, the
// accepted warnings and the exit code that follows the worst row.
#include "checks.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace vc::check;

// Builds rows and a run description by hand and compares what the renderers and row helpers make
// of them: table layout, exact JSON bytes, merged findings, accepted warnings, id lists and the
// exit code. The samples carry quotes, a backslash, non-ASCII letters and overlong words, so that
// wrapping and escaping both have work to do. The table tests measure the printed columns, while
// the JSON tests mostly compare whole strings, which fixes the order of the members as well.
std::vector<Row> sampleRows() {
    return {{"config.file", Status::Ok, "read config.ini", ""},
            {"config.names", Status::Warning, "`serverUrl`: not a setting; did you mean `serverURL`? \"quoted\" \\ back",
             "correct the names"},
            {"a.very.long.identifier.that.passes.the.id.column", Status::Error,
             std::string(250, 'x') + " " + "w\u00e4rter " + std::string(40, 'y'), "fix it"}};
}

TEST(Rows, TableFitsTheWidthAndMarksEachRow) {
    // Both forms must satisfy the same layout, so colour may add escape sequences but may not take
    // up columns.
    for (bool colour : {false, true}) {
        std::string table = renderTable(sampleRows(), colour);
        std::istringstream lines(table);
        std::string line;
        int marks = 0;
        while (std::getline(lines, line)) {
            std::string plain = line;
            // Removes each colour sequence, from its escape character through the closing m,
            // because it fills bytes in the line but no column on the screen.
            for (std::size_t at; (at = plain.find("\x1b[")) != std::string::npos;) plain.erase(at, plain.find('m', at) - at + 1);
            std::size_t columns = 0;
            for (char c : plain) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            EXPECT_LE(columns, kTableWidth) << line;
            // A mark stands only on the first line of a row. Wrapped lines begin otherwise, so
            // three rows must give three marks however many lines they fill.
            if (plain.starts_with("\u2713 ") || plain.starts_with("! ") || plain.starts_with("\u2717 ")) ++marks;
        }
        EXPECT_EQ(marks, 3);
        EXPECT_EQ(table.find("\x1b[") != std::string::npos, colour);
        EXPECT_NE(table.find("fix: correct the names"), std::string::npos);
    }
}

// All values are fixed, the time included, so that the JSON can be compared byte for byte.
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
    const std::string head = "{\"schemaVersion\":1,\"version\":\"1.2.3\",\"clientId\":\"desk-7\",\"endpoint\":"
                             "\"https://s/api/dpnetwork?clientId=desk-7\",\"host\":\"PC1\",\"time\":"
                             "\"2026-01-02T03:04:05Z\",";
    // The closing status is the worst of the rows: the warning wins over ok, and the skipped row
    // after it does not change that.
    EXPECT_EQ(renderJson(sampleInfo(), {{"a", Status::Ok, "f\"1", ""}, {"b", Status::Warning, "w", "x"},
                                        {"c", Status::Skipped, "why", ""}}),
              head + "\"rows\":[{\"id\":\"a\",\"status\":\"ok\",\"found\":\"f\\\"1\",\"fix\":\"\"},"
                     "{\"id\":\"b\",\"status\":\"warning\",\"found\":\"w\",\"fix\":\"x\"},"
                     "{\"id\":\"c\",\"status\":\"skipped\",\"found\":\"why\",\"fix\":\"\"}],\"status\":\"warning\"}\n");
    // No file: no clientId and no endpoint; further members follow the fixed ones.
    RunInfo bare = sampleInfo();
    // An absent value is printed as null; the member itself stays, so a reader of the JSON finds
    // the same keys in each run.
    bare.clientId.reset();
    bare.endpoint.reset();
    // The second part is finished JSON and goes out as it is: the object appears without quotes
    // around it, between the time and the rows.
    bare.extra = {{"more", "{\"x\":1}"}};
    EXPECT_EQ(renderJson(bare, {}), "{\"schemaVersion\":1,\"version\":\"1.2.3\",\"clientId\":null,\"endpoint\":null,\"host\":\"PC1\","
                                    "\"time\":\"2026-01-02T03:04:05Z\",\"more\":{\"x\":1},\"rows\":[],\"status\":\"ok\"}\n");
}

TEST(Rows, MembersFollowTheFixInTheirOrder) {
    Row row{"server.connect", Status::Ok, "TCP connection to 10.0.0.1 (1.5 ms)", ""};
    // Member values are JSON text already. 1.5 goes out as a number because nothing quotes it,
    // while a string has to pass through jsonText first or the output would not parse.
    row.members = {{"ms", "1.5"}, {"address", jsonText("10.0.0.1")}};
    const std::string json = renderJson(sampleInfo(), {row});
    EXPECT_NE(json.find("{\"id\":\"server.connect\",\"status\":\"ok\",\"found\":\"TCP connection to 10.0.0.1 "
                        "(1.5 ms)\",\"fix\":\"\",\"ms\":1.5,\"address\":\"10.0.0.1\"}"),
              std::string::npos)
        << json;
    EXPECT_EQ(jsonText("a\"\x01"), "\"a\\\"\\u0001\"");
    EXPECT_EQ(jsonNumber(-3), "-3");
}

TEST(Rows, FindingsAddUpToTheWorst) {
    Row row{"config.global.serverURL", Status::Ok, "serverURL = \"x\"", ""};
    // The finding raises the status from ok to warning, and its text is joined to the earlier one
    // with a semicolon.
    addFinding(row, Status::Warning, "one", "fix one");
    // A milder finding adds its text but does not lower the status, and its empty fix leaves no
    // stray separator behind.
    addFinding(row, Status::Ok, "two", "");
    EXPECT_EQ(row.status, Status::Warning);
    EXPECT_EQ(row.found, "serverURL = \"x\"; one; two");
    EXPECT_EQ(row.fix, "fix one");
    addFinding(row, Status::Error, "three", "fix three");
    EXPECT_EQ(row.status, Status::Error);
    // The fixes keep the order of the findings; the one added without a fix leaves no gap between
    // them.
    EXPECT_EQ(row.fix, "fix one; fix three");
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
    // The cast matters: where char is signed, a byte such as 0xC3 is negative and would pass the
    // comparison unnoticed.
    for (char c : json) EXPECT_LT(static_cast<unsigned char>(c), 0x80u) << json;
    EXPECT_NE(json.find("\"host\":\"B\\u00dcRO\""), std::string::npos) << json;
}

TEST(Rows, AcceptTurnsOnlyNamedWarningsIntoOk) {
    std::vector<Row> rows = {{"server.tls", Status::Warning, "no check", "set it"},
                             {"config.global.serverURL", Status::Warning, "plain http", "use https"},
                             {"config.global.clientID", Status::Error, "not set", "set it"},
                             {"reader", Status::Ok, "fine", ""},
                             {"eventlog", Status::Skipped, "not asked", ""}};
    // Names a warning, an error, an ok row and a skipped row, so each status meets the acceptance
    // once; server.tls is left out on purpose to stay a warning.
    acceptWarnings(rows, {"config.global.serverURL", "config.global.clientID", "reader", "eventlog"});
    EXPECT_EQ(rows[0].status, Status::Warning); // not named
    EXPECT_EQ(rows[0].fix, "set it");
    EXPECT_EQ(rows[1].status, Status::Ok);
    EXPECT_EQ(rows[1].found, "accepted: plain http");
    EXPECT_EQ(rows[1].fix, "");
    EXPECT_EQ(rows[2].status, Status::Error); // an error is never accepted
    // The row of a named error says that naming it had no effect, so the user is not left
    // wondering why the check still fails.
    EXPECT_NE(rows[2].found.find("cannot be accepted"), std::string::npos);
    EXPECT_EQ(rows[3].found, "fine");
    EXPECT_EQ(rows[4].status, Status::Skipped);
    EXPECT_EQ(exitCode(rows), 2);
    // Takes out the error at index 2, which leaves the warning of server.tls as the worst row and
    // brings the code from 2 down to 1.
    rows.erase(rows.begin() + 2);
    EXPECT_EQ(exitCode(rows), 1);
    acceptWarnings(rows, {"server.tls"});
    EXPECT_EQ(exitCode(rows), 0);
}

TEST(Rows, AcceptListSplitsAtCommas) {
    EXPECT_EQ(splitIds("a,b"), (std::vector<std::string>{"a", "b"}));
    // Blanks around an id are trimmed and empty pieces dropped, so a trailing comma adds no empty
    // id.
    EXPECT_EQ(splitIds(" a , b ,,"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(splitIds(""), std::vector<std::string>{});
}

TEST(Rows, AcceptIdsWellFormedOrUsageError) {
    // An id begins with a letter; after it digits, dots, hyphens and underscores may follow. Hence
    // x-y_z.9 passes while 9a and .x do not.
    for (const char* id : {"config.global.serverURL", "service.eventsource", "a", "x-y_z.9"})
        EXPECT_TRUE(wellFormedId(id)) << id;
    for (const char* id : {"", "a b", "config.global.serverURL=1", ".x", "9a", "a;b", "r\u00e9"})
        EXPECT_FALSE(wellFormedId(id)) << id;
    // Another platform's row and a later version's: named, not refused.
    EXPECT_EQ(unknownIds({"config.global.serverURL", "service.eventsource", "server.clientCertificate"},
                         {"config.global.serverURL", "service"}),
              (std::vector<std::string>{"service.eventsource", "server.clientCertificate"}));
    EXPECT_EQ(unknownIds({}, {"a"}), std::vector<std::string>{});
}

TEST(Rows, ExitCodeFollowsTheWorstRow) {
    EXPECT_EQ(exitCode({}), 0);
    EXPECT_EQ(exitCode({{"a", Status::Ok, "", ""}}), 0);
    EXPECT_EQ(exitCode({{"a", Status::Ok, "", ""}, {"b", Status::Warning, "", "x"}}), 1);
    // The error comes first here, so a code that merely followed the last row would give 1.
    EXPECT_EQ(exitCode({{"a", Status::Error, "", "x"}, {"b", Status::Warning, "", "x"}}), 2);
    // A skipped row counts like an ok one: what was not checked does not fail the run.
    EXPECT_EQ(exitCode({{"a", Status::Skipped, "why", ""}}), 0);
}

} // namespace
