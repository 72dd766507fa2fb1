// The HTTP client's redirects against the recording server: every one repeats the POST with its
// body and headers, at most ten.
#include "posting.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;
using namespace vctest;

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

// From an https endpoint a redirect to plain http is refused, not followed: the plain server
// receives nothing, and the one line says where the message was sent away to. Redirects
// from http to https and within https stay followed (above and in the TLS tests).
TEST_F(Posting, RedirectFromHttpsToHttpIsRefused) {
    for (const auto& kind : kMessageKinds) {
        SCOPED_TRACE(kind.name);
        checkCertificate = false;
        std::string id = useRecorder("tohttp", true);
        vctest::CaptureLog local;
        kind.send(reporter());
        auto got = rec.requests(id);
        ASSERT_EQ(got.size(), 1u) << "the https request alone; nothing at the http address";
        EXPECT_EQ(got[0].scheme, "https");
        const std::string refused = rec.httpBase() + "/redirected?clientId=" + id + kind.querySuffix;
        ASSERT_EQ(local.lines().size(), 1u);
        EXPECT_EQ(local.lines()[0],
                  kind.failurePrefix + "the server redirected the message to " + refused +
                      ", which is not https; not followed, so the message was not sent "
                      "unencrypted, and the server did not take it: correct the server's "
                      "redirect or serverURL");
    }
}

} // namespace
