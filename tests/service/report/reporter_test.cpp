// The reporter's messages (the three senders and the health report) against a real HTTP/HTTPS
// server on 127.0.0.1: what goes over the wire, and what is logged when it cannot go.
#include "example_document.hpp"
#include "health_check.hpp"
#include "http.hpp"
#include "http_curl.hpp"
#include "log_capture.hpp"
#include "recorder_client.hpp"
#include "reporter.hpp"
#include "version.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono;
using vctest::RecordedRequest;

// One health report through the real client, then the loop is stopped at its wait. Reaching
// the wait means the reporter took the endpoint (sendHealthReport did not refuse it).
void sendHealthReport(const vc::Reporter& reporter) {
    vc::HealthState state;
    vc::HealthCheckDeps deps;
    deps.version = "1.0.1";
    deps.now = [] { return vc::TimePoint{sys_days{year{2025} / 3 / 4} + 5h + 6min + 7s + 80ms}; };
    bool waited = false;
    deps.onWaiting = [&] {
        waited = true;
        state.stop();
    };
    vc::runHealthCheck(state, reporter, deps);
    EXPECT_TRUE(waited) << "the health report's endpoint was refused";
}

// Every kind of message the reporter sends, one row each, read by every test below: how a test
// sends one, its body on the wire, what follows the client id in the request target, how the
// warning about an error answer names it, and what its sender logs when the POST fails or the
// endpoint's scheme is not accepted. The health report is not one of the three senders: it
// logs no line about the scheme (schemeLine empty), and the tests of the senders' lines leave
// it out.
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

const MessageKind kMessageKinds[] = {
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
const std::string kExpectedUserAgent = "valdorin-client/" VC_VERSION;

const char kWineSchannelSkip[] =
    "Wine's Schannel accepts a self-signed certificate even with verification on; "
    "the rejection is proven by the Linux build";

// Every kind of message takes the reporter's one path with a stand-in for the HTTP client: the
// request it hands over (the certificate rule, the 5 s bound) and what it logs for a failed
// POST and for an answer that could not be released.
TEST(Reporter, EveryKindHandsOverTheSameRequestAndLogsItsFailures) {
    const std::string endpoint = "https://server/api/dpnetwork?clientId=ws1";
    // What is logged: nothing, the kind's failure prefix and a text, a whole line, or the
    // warning about an error answer with the answer's status.
    enum class Logged { Nothing, Prefixed, Whole, ErrorAnswer };
    struct Answer {
        const char* name;
        vc::HttpPostResult result;
        Logged logged;
        std::string text;
    };
    auto status = [](long code) {
        vc::HttpPostResult r;
        r.status = code;
        return r;
    };
    vc::HttpPostResult failed;
    failed.failure = vc::Error("connection refused");
    vc::HttpPostResult notReleased = status(200);
    notReleased.closeFailure = vc::Error("connection reset");
    const Answer answers[] = {
        {"sent", status(200), Logged::Nothing, ""},
        {"no content", status(204), Logged::Nothing, ""},
        {"a redirect without a target", status(302), Logged::Nothing, ""},
        {"the last status before the errors", status(399), Logged::Nothing, ""},
        {"bad request", status(400), Logged::ErrorAnswer, ""},
        {"not found", status(404), Logged::ErrorAnswer, ""},
        {"server error", status(500), Logged::ErrorAnswer, ""},
        {"unavailable", status(503), Logged::ErrorAnswer, ""},
        {"the last server error", status(599), Logged::ErrorAnswer, ""},
        {"failed", failed, Logged::Prefixed, "connection refused"},
        {"not released", notReleased, Logged::Whole, "E: Error closing response body: connection reset"},
    };
    for (const MessageKind& kind : kMessageKinds) {
        for (const Answer& answer : answers) {
            for (bool checkCertificate : {true, false}) {
                SCOPED_TRACE(std::string(kind.name) + ", " + answer.name +
                             (checkCertificate ? ", verification on" : ", verification off"));
                std::vector<vc::HttpPost> posts;
                vc::ReporterDeps deps;
                deps.post = [&](const vc::HttpPost& request) {
                    posts.push_back(request);
                    return answer.result;
                };
                vctest::CaptureLog log;
                kind.send(vc::Reporter(endpoint, checkCertificate, "valdorin-client/9.9.9", deps));
                ASSERT_EQ(posts.size(), 1u) << "one attempt, whatever the answer";
                EXPECT_EQ(posts[0].url, endpoint + kind.querySuffix);
                EXPECT_TRUE(posts[0].tls);
                EXPECT_EQ(posts[0].checkCertificate, checkCertificate);
                EXPECT_EQ(posts[0].timeout, 5000ms);
                EXPECT_EQ(posts[0].userAgent, "valdorin-client/9.9.9");
                std::vector<std::string> expected;
                switch (answer.logged) {
                case Logged::Nothing: break;
                case Logged::Prefixed: expected.push_back(kind.failurePrefix + answer.text); break;
                case Logged::Whole: expected.push_back(answer.text); break;
                case Logged::ErrorAnswer:
                    expected.push_back("W: Server answered HTTP " + std::to_string(answer.result.status) + " to a " +
                                       kind.logName + " message");
                    break;
                }
                EXPECT_EQ(log.lines(), expected);
            }
        }
    }
}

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

TEST_F(Posting, EveryMessageKindArrivesAsTheWireFormSays) {
    for (bool https : {false, true}) {
        for (const auto& kind : kMessageKinds) {
            SCOPED_TRACE(std::string(kind.name) + (https ? " over https, verification off" : " over http"));
            // Verification on for http: a plain endpoint has no TLS settings at all.
            checkCertificate = !https;
            std::string id = useRecorder("ok", https);
            kind.send(reporter());
            auto got = rec.requests(id);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].scheme, https ? "https" : "http");
            EXPECT_EQ(got[0].raw, expectedRequest("/api/dpnetwork?clientId=" + id + kind.querySuffix,
                                                  https ? rec.httpsPort : rec.httpPort, kind.body));
        }
    }
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

TEST_F(Posting, EndpointWithoutAnAcceptedSchemeIsNotPosted) {
    const std::string id = vctest::uniqueClientId("ok");
    const std::string rest = "127.0.0.1:" + std::to_string(rec.httpPort) + "/api/dpnetwork?clientId=" + id;
    const std::string endpoints[] = {
        "",                 // no serverURL at all
        "://" + rest,       // serverURL without scheme
        "ftp://" + rest,    // another scheme
        "HTTP://" + rest,   // the test is case-sensitive
        "Https://" + rest,
        " http://" + rest,  // byte for byte from the first byte
        "http:/",           // shorter than the prefix
        "https:/",          // 7 bytes, but not "http://"
        "http:" + rest,
    };
    for (const auto& sender : kMessageKinds) {
        if (!sender.isSender()) continue;
        for (const auto& endpoint : endpoints) {
            SCOPED_TRACE(std::string(sender.name) + " to \"" + endpoint + "\"");
            vctest::CaptureLog local;
            sender.send(vc::Reporter(endpoint, checkCertificate, vc::kUserAgent));
            EXPECT_EQ(local.lines(), std::vector<std::string>{sender.schemeLine});
        }
    }
    EXPECT_TRUE(rec.requests(id).empty());
}

TEST_F(Posting, FailedPostIsLoggedBySender) {
    struct Endpoint {
        const char* url;
        const char* textHas;    // a part of the error text
        const char* reasonHas;  // and of the system's reason, where there is one
    };
    const Endpoint endpoints[] = {
        // Nothing listens: the text names the address and the system's reason (refused).
        {"http://127.0.0.1:1/api/dpnetwork?clientId=x", "127.0.0.1", "refused"},
        // A scheme and "://" but no host: fails, is not read as the host "api".
        {"http:///api/dpnetwork?clientId=x", "no host", "no host"},
        {"https:///api/dpnetwork?clientId=x", "no host", "no host"},
        {"http://", "no host", "no host"},
    };
    for (const auto& sender : kMessageKinds) {
        if (!sender.isSender()) continue;
        for (const auto& endpoint : endpoints) {
            SCOPED_TRACE(std::string(sender.name) + " to " + endpoint.url);
            vctest::CaptureLog local;
            sender.send(vc::Reporter(endpoint.url, checkCertificate, vc::kUserAgent));
            auto lines = local.lines();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind(sender.failurePrefix, 0), 0u) << lines[0];
            EXPECT_NE(lines[0].find(endpoint.textHas, sender.failurePrefix.size()), std::string::npos)
                << lines[0];
            EXPECT_NE(lines[0].find(endpoint.reasonHas, sender.failurePrefix.size()), std::string::npos)
                << lines[0];
            EXPECT_EQ(lines[0].find("API call error: ", sender.failurePrefix.size()), std::string::npos)
                << lines[0];
        }
    }
}

TEST_F(Posting, VerificationOnRejectsSelfSignedCertificate) {
    if (vctest::underWine()) GTEST_SKIP() << kWineSchannelSkip;
    std::string id = useRecorder("ok", true);
    checkCertificate = true;
    reporter().sendDocument(vctest::exampleDocumentA());
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("E: API call error: ", 0), 0u) << lines[0];
    EXPECT_TRUE(rec.requests(id).empty()) << "the request went through an unverified connection";
}

TEST_F(Posting, PlainEndpointRedirectedToHttpsVerifiesWhateverTheSetting) {
    if (vctest::underWine()) GTEST_SKIP() << kWineSchannelSkip;
    std::string id = useRecorder("tohttps");
    checkCertificate = false;
    reporter().sendCode("XP1");
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("certificate"), std::string::npos) << lines[0];
    auto got = rec.requests(id);
    ASSERT_EQ(got.size(), 1u) << "only the plain request may arrive";
    EXPECT_EQ(got[0].scheme, "http");
}

// TLS 1.2 is the floor on both targets. Schannel (the Windows build) would offer TLS 1.0 and
// 1.1 unless told otherwise; each server here offers one version alone.
TEST_F(Posting, TlsBelowOnePointTwoIsRefusedAndTheNextMessageStillGoesOut) {
    const std::pair<const char*, int> oldServers[] = {{"TLS 1.0", rec.tls10Port},
                                                      {"TLS 1.1", rec.tls11Port}};
    checkCertificate = false; // only the protocol version can refuse these
    for (const auto& [name, port] : oldServers) {
        SCOPED_TRACE(name);
        vctest::CaptureLog local;
        std::string refused = vctest::uniqueClientId("ok");
        endpoint = rec.endpoint(vctest::Recorder::httpsBase(port), refused);
        reporter().sendDocument(vctest::exampleDocumentA());
        auto lines = local.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("E: API call error: ", 0), 0u) << lines[0];
        EXPECT_GT(lines[0].size(), std::string("E: API call error: ").size()) << "no reason given";
        EXPECT_TRUE(rec.requests(refused).empty()) << "a request went out over " << name;

        std::string next = vctest::uniqueClientId("ok");
        endpoint = rec.endpoint(vctest::Recorder::httpsBase(rec.tls12Port), next);
        reporter().sendDocument(vctest::exampleDocumentA());
        EXPECT_EQ(local.lines().size(), 1u) << local.lines().back();
        EXPECT_EQ(rec.requests(next).size(), 1u) << "the next message did not go out";
    }
}

// A plain endpoint's redirect to https is a hop of the same handle: the floor holds there too.
// (On Linux the certificate check refuses this hop as well; under Wine, whose Schannel accepts
// the self-signed certificate, only the version can.)
TEST_F(Posting, RedirectToTlsBelowOnePointTwoIsRefused) {
    std::string id = useRecorder("totls11");
    reporter().sendCode("XP1");
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("E: ", 0), 0u) << lines[0];
    auto got = rec.requests(id);
    ASSERT_EQ(got.size(), 1u) << "only the plain request may arrive";
    EXPECT_EQ(got[0].scheme, "http");
}

class PostingTlsVersion : public Posting, public ::testing::WithParamInterface<const char*> {};

TEST_P(PostingTlsVersion, IsAccepted) {
    const std::string version = GetParam();
    if (version == "tls13" && vctest::underWine())
        GTEST_SKIP() << "Wine 8's Schannel has no TLS 1.3 (a TLS 1.3-only server fails with "
                        "SEC_E_INTERNAL_ERROR); TLS 1.3 is proven by the Linux build";
    int port = version == "tls12" ? rec.tls12Port : rec.tls13Port;
    checkCertificate = false;
    std::string id = vctest::uniqueClientId("ok");
    endpoint = rec.endpoint(vctest::Recorder::httpsBase(port), id);
    reporter().sendDocument(vctest::exampleDocumentA());
    auto lines = log.lines();
    EXPECT_TRUE(lines.empty()) << lines.front();
    EXPECT_EQ(rec.requests(id).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Versions, PostingTlsVersion, ::testing::Values("tls12", "tls13"));

// What every handle is told besides the request: the version floor on both targets and, with
// Schannel (the Windows build), no revocation downloads inside the handshake. Revocation is
// not observable under Wine or against a local server, so the value handed over is checked.
TEST(HttpClientTls, OptionsHandedToTheLibrary) {
    EXPECT_EQ(vc::detail::kTlsMinimumVersion, long(CURL_SSLVERSION_TLSv1_2));
    EXPECT_EQ(vc::detail::platformSslOptions(), vctest::underWine() ? long(CURLSSLOPT_NO_REVOKE) : 0L);
}

TEST_F(Posting, ServerThatNeverAnswersCostsAboutTheTimeLimit) {
    std::string silent = useRecorder("hang");
    auto start = steady_clock::now();
    reporter().sendDocument(vctest::exampleDocumentA());
    auto took = steady_clock::now() - start;
    EXPECT_GE(took, 4s);
    EXPECT_LT(took, 8s);
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("E: API call error: ", 0), 0u) << lines[0];
    EXPECT_EQ(rec.requests(silent).size(), 1u) << "the request itself was sent";

    std::string next = useRecorder("ok");
    reporter().sendCode("XP2");
    EXPECT_EQ(rec.requests(next).size(), 1u) << "the next message goes out";
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(Posting, AnswerBodyIsNotWaitedFor) {
    // The header arrives, the announced body never does: the message is sent all the same.
    std::string id = useRecorder("stall");
    reporter().sendTemperature({"1.00", "", "", ""});
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    EXPECT_EQ(rec.requests(id).size(), 1u);
}

// An answer with an error status is one warning naming the status and the kind of message;
// the message is not sent again.
TEST_F(Posting, ErrorAnswerIsLoggedOnceAndNotRepeated) {
    for (const char* status : {"400", "404", "500", "503"}) {
        for (const auto& kind : kMessageKinds) {
            SCOPED_TRACE(std::string(kind.name) + " answered " + status);
            vctest::CaptureLog local;
            std::string id = useRecorder(status);
            kind.send(reporter());
            EXPECT_EQ(local.lines(), std::vector<std::string>{"W: Server answered HTTP " + std::string(status) +
                                                              " to a " + kind.logName + " message"});
            EXPECT_EQ(rec.requests(id).size(), 1u);
        }
    }
}

// Every redirect repeats the POST with its body and headers, so a moved endpoint (an http to
// https move, a proxy in front of the server) still gets the message; over TLS too.
TEST_F(Posting, EveryRedirectRepeatsThePostWithItsBody) {
    std::vector<vc::HttpPostResult> results;
    vc::ReporterDeps deps;
    deps.post = [&](const vc::HttpPost& request) {
        results.push_back(vc::httpPost(request));
        return results.back();
    };
    for (const char* mode : {"r301", "r302", "r303", "r307", "r308"}) {
        for (const auto& kind : kMessageKinds) {
            for (bool https : {false, true}) {
                SCOPED_TRACE(std::string(mode) + ", " + kind.name + (https ? " over https" : " over http"));
                checkCertificate = !https;
                std::string id = useRecorder(mode, https);
                results.clear();
                vctest::CaptureLog local;
                kind.send(vc::Reporter(endpoint, checkCertificate, vc::kUserAgent, deps));
                EXPECT_TRUE(local.lines().empty()) << local.lines().front();
                auto got = rec.requests(id);
                ASSERT_EQ(got.size(), 2u);
                const std::string query = "?clientId=" + id + kind.querySuffix;
                EXPECT_EQ(got[0].requestLine(), "POST /api/dpnetwork" + query + " HTTP/1.1");
                EXPECT_EQ(got[1].requestLine(), "POST /redirected" + query + " HTTP/1.1");
                EXPECT_EQ(got[1].scheme, got[0].scheme);
                EXPECT_EQ(got[1].body(), kind.body);
                EXPECT_EQ(got[1].header("Content-Type"), "application/json; charset=utf-8");
                EXPECT_EQ(got[1].header("Content-Length"), std::to_string(kind.body.size()));
                EXPECT_EQ(got[1].header("User-Agent"), kExpectedUserAgent);
                // What the check reports: the final answer and where it came from.
                ASSERT_EQ(results.size(), 1u);
                EXPECT_EQ(results[0].status, 200);
                EXPECT_EQ(results[0].redirects, 1);
                EXPECT_EQ(results[0].finalUrl,
                          (https ? rec.httpsBase() : rec.httpBase()) + "/redirected" + query);
            }
        }
    }
}

// At most ten redirects, each a POST with the body; the message then counts as not answered.
TEST_F(Posting, TooManyRedirectsFail) {
    std::string id = useRecorder("loop");
    reporter().sendDocument(vctest::exampleDocumentA());
    auto got = rec.requests(id);
    EXPECT_EQ(got.size(), 11u) << "the first request and ten redirects";
    for (const auto& r : got) {
        EXPECT_EQ(r.method(), "POST");
        EXPECT_EQ(r.body(), vctest::kExampleDocumentAJson);
    }
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("E: API call error: ", 0), 0u) << lines[0];
}

TEST_F(Posting, ProxyVariablesAreIgnored) {
    const char* names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
    for (const char* name : names) vctest::setEnvironment(name, "http://127.0.0.1:1");
    vctest::setEnvironment("NO_PROXY", "");
    vctest::setEnvironment("no_proxy", "");
    for (bool https : {false, true}) {
        SCOPED_TRACE(https ? "https" : "http");
        checkCertificate = false;
        std::string id = useRecorder("ok", https);
        reporter().sendCode("XP5");
        EXPECT_EQ(rec.requests(id).size(), 1u);
    }
    for (const char* name : names) vctest::unsetEnvironment(name);
    vctest::unsetEnvironment("NO_PROXY");
    vctest::unsetEnvironment("no_proxy");
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

TEST_F(Posting, SendersMayRunAtTheSameTime) {
    // Each message has its own client and connection; one silent exchange holds up no other.
    std::string silent = useRecorder("hang");
    std::string slowEndpoint = endpoint;
    std::string id = vctest::uniqueClientId("ok");
    std::string fastEndpoint = rec.endpoint(rec.httpBase(), id);
    vc::HttpPost slow{slowEndpoint, R"({"data":"XP1"})", false, true, 3000ms};
    std::atomic<bool> heldDone{false};
    std::thread held([&] {
        vc::httpPost(slow);
        heldDone = true;
    });
    std::vector<std::thread> senders;
    for (int i = 0; i < 4; ++i)
        senders.emplace_back([&] { EXPECT_FALSE(vc::httpPost({fastEndpoint, R"({"data":"XP1"})", false, true}).failure); });
    for (auto& t : senders) t.join();
    EXPECT_FALSE(heldDone) << "the silent exchange held up the others";
    EXPECT_EQ(rec.requests(id).size(), 4u);
    held.join();
}

} // namespace
