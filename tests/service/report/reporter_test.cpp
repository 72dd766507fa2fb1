// The reporter's messages (the three senders and the health report): the request each hands to
// the HTTP client, and against a real HTTP/HTTPS server on 127.0.0.1 what goes over the wire
// and what is logged when it cannot go.
#include "posting.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;
using namespace vctest;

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

} // namespace
