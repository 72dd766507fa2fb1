#pragma once
// What the reporter's and the HTTP client's tests against the recording server share: every
// kind of message in one table, and the fixture that posts to the recorder and takes the log.
#include "example_document.hpp"
#include "health_check.hpp"
#include "http.hpp"
#include "log_capture.hpp"
#include "recorder_client.hpp"
#include "reporter.hpp"
#include "version.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace vctest {

// One health report through the real client, then the loop ends at its wait. Reaching the
// wait means the reporter took the endpoint (sendHealthReport did not refuse it).
inline void sendHealthReport(const vc::Reporter& reporter) {
    using namespace std::chrono;
    vc::HealthState state;
    vc::HealthCheckDeps deps;
    deps.version = "1.0.1";
    deps.now = [] { return vc::TimePoint{sys_days{year{2025} / 3 / 4} + 5h + 6min + 7s + 80ms}; };
    bool waited = false;
    deps.onWaiting = [&] { waited = true; };
    deps.keepRunning = [&] { return !waited; };
    vc::runHealthCheck(state, reporter, deps);
    EXPECT_TRUE(waited) << "the health report's endpoint was refused";
}

// Every kind of message the reporter sends, one row each, read by the reporter's and the HTTP
// client's tests: how a test sends one, its body on the wire, what follows the client id in the
// request target, how the warning about an error answer names it, and what its sender logs
// when the POST fails or the endpoint's scheme is not accepted. The health report is not one
// of the three senders: it logs no line about the scheme (schemeLine empty), and the tests of
// the senders' lines leave it out.
struct MessageKind {
    const char* name;
    std::function<void(const vc::Reporter&)> send;
    std::string body;
    std::string querySuffix;
    std::string logName;
    std::string failurePrefix;
    std::string schemeLine;

    bool isSender() const { return !schemeLine.empty(); }
};

inline const MessageKind kMessageKinds[] = {
    {"document", [](const vc::Reporter& r) { r.sendDocument(vctest::exampleDocumentA()); }, vctest::kExampleDocumentAJson, "",
     "document", "E: API call error: ", "E: REST API adress not begins with http:// nebo https://"},
    {"reading", [](const vc::Reporter& r) { r.sendTemperature({"23.50", "", "36.60", "36.10"}); },
     R"({"tempAmbience":"23.50","tempObject":"","tempBodyCompensate":"36.60","tempBody":"36.10"})", "",
     "temperature", "E: ", "E: ERROR: REST API adresa nezacina http:// nebo https://"},
    {"code", [](const vc::Reporter& r) { r.sendCode("XP12<3>&\xC3\xA9\xFF"); },
     "{\"data\":\"XP12\\u003c3\\u003e\\u0026\xC3\xA9\\ufffd\"}", "", "code", "E: ",
     "E: ERROR: REST API adresa nezacina http:// nebo https://"},
    {"health report", sendHealthReport,
     R"({"timestamp":"2025-03-04T05:06:07.08Z","status":"UNKNOWN","version":"1.0.1"})",
     "&healthcheck=true", "health", "E: API call error: ", ""},
};

// What every request carries as its User-Agent: the service's name and version.
inline const std::string kExpectedUserAgent = "valdorin-client/" VC_VERSION;

inline const char kWineSchannelSkip[] =
    "Wine's Schannel accepts a self-signed certificate even with verification on; "
    "the rejection is proven by the Linux build";

// Posts to the recording server (fixture "recorder") with the reporter or the HTTP client and
// takes the log while the test runs.
class Posting : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vc::httpGlobalInit(); }

    void SetUp() override {
        std::string why = vctest::Recorder::connect(rec);
        ASSERT_TRUE(why.empty()) << why;
    }

    // A reporter to the endpoint with the certificate rule that the test has set so far.
    vc::Reporter reporter() const { return vc::Reporter(endpoint, checkCertificate, vc::kUserAgent); }

    // Points the reporter at the recorder with a fresh client id; returns that id.
    std::string useRecorder(const std::string& mode, bool https = false) {
        std::string id = vctest::uniqueClientId(mode);
        endpoint = rec.endpoint(https ? rec.httpsBase() : rec.httpBase(), id);
        return id;
    }

    std::string expectedRequest(const std::string& target, int port, const std::string& body) {
        return "POST " + target + " HTTP/1.1\r\n"
               "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"
               "User-Agent: " + kExpectedUserAgent + "\r\n"
               "Accept: */*\r\n"
               "Content-Type: application/json; charset=utf-8\r\n"
               "Content-Length: " + std::to_string(body.size()) + "\r\n"
               "\r\n" + body;
    }

    vctest::Recorder rec;
    vctest::CaptureLog log;
    std::string endpoint;
    bool checkCertificate = true;
};

} // namespace vctest
