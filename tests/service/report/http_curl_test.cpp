// The HTTP client against the recording server. Where it keeps a libcurl multi handle (and with
// it the parsed trust store) from one message to the next, what the server sees must still be a
// new connection and a full TLS handshake for every message, one after the other and at the
// same moment alike; where it keeps none, the same holds. And the exchange itself: bounded by
// the time limit, not waiting for an answer's body, deaf to the proxy variables, one sender
// holding up no other.
#include "http.hpp"
#include "posting.hpp"
#include "recorder_client.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;
using vctest::Posting;

const char kBody[] = R"({"data":"XP1"})";

class HttpClientConnections : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vc::httpGlobalInit(); }

    void SetUp() override {
        std::string why = vctest::Recorder::connect(rec);
        ASSERT_TRUE(why.empty()) << why;
    }

    // Posts to base under the client id given (made on the test's own thread: uniqueClientId
    // is not for several threads).
    void post(const std::string& base, bool tls, const std::string& id) {
        vc::HttpPost request{rec.endpoint(base, id), kBody, tls, /*checkCertificate=*/false};
        vc::HttpPostResult result = vc::httpPost(request);
        EXPECT_FALSE(result.failure) << result.failure.message();
    }
    std::string post(const std::string& base, bool tls) {
        std::string id = vctest::uniqueClientId("ok");
        post(base, tls, id);
        return id;
    }

    // The one request kept for id.
    vctest::RecordedRequest only(const std::string& id) {
        auto got = rec.requests(id);
        EXPECT_EQ(got.size(), 1u) << id;
        return got.empty() ? vctest::RecordedRequest{} : got[0];
    }

    // Every message on a connection of its own, and over TLS a full handshake each.
    static void expectOwnConnectionsAndFullHandshakes(const std::vector<vctest::RecordedRequest>& got) {
        std::set<long> connections;
        for (const auto& r : got) {
            EXPECT_NE(r.connection, 0) << "the recorder numbers no connections";
            EXPECT_TRUE(connections.insert(r.connection).second)
                << "two messages came on connection " << r.connection;
            EXPECT_FALSE(r.resumed) << "a message resumed an earlier TLS session";
        }
    }

    vctest::Recorder rec;
};

TEST_F(HttpClientConnections, MessagesOneAfterAnother) {
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        const std::string base = tls ? rec.httpsBase() : rec.httpBase();
        std::vector<vctest::RecordedRequest> got;
        for (int i = 0; i < 3; ++i) got.push_back(only(post(base, tls)));
        expectOwnConnectionsAndFullHandshakes(got);
    }
}

TEST_F(HttpClientConnections, MessagesAtTheSameMoment) {
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        const std::string base = tls ? rec.httpsBase() : rec.httpBase();
        // Three rounds of two posts released together, so that the later rounds run on the
        // multi handle an earlier round left behind, beside a post that finds it busy.
        std::vector<std::string> ids;
        for (int i = 0; i < 6; ++i) ids.push_back(vctest::uniqueClientId("ok"));
        for (int round = 0; round < 3; ++round) {
            std::mutex mutex;
            std::condition_variable changed;
            bool go = false;
            std::vector<std::thread> senders;
            for (int i = 0; i < 2; ++i)
                senders.emplace_back([&, i] {
                    {
                        std::unique_lock lock(mutex);
                        changed.wait(lock, [&] { return go; });
                    }
                    post(base, tls, ids[round * 2 + i]);
                });
            {
                std::lock_guard lock(mutex);
                go = true;
            }
            changed.notify_all();
            for (auto& t : senders) t.join();
        }
        std::vector<vctest::RecordedRequest> got;
        for (const auto& id : ids) got.push_back(only(id));
        expectOwnConnectionsAndFullHandshakes(got);
    }
}

// A message redirected to another server (here plain http to https) leaves its first
// connection behind in the library unless it is closed: the next message to that first server
// must not arrive on it. (Under Wine the https hop succeeds, on Linux it fails verification;
// the plain connection is left either way.)
TEST_F(HttpClientConnections, MessageAfterARedirectToAnotherServer) {
    std::string moved = vctest::uniqueClientId("tohttps");
    vc::httpPost({rec.endpoint(rec.httpBase(), moved), kBody, false, true});
    std::string next = post(rec.httpBase(), false);
    auto first = rec.requests(moved);
    ASSERT_FALSE(first.empty());
    expectOwnConnectionsAndFullHandshakes({first[0], only(next)});
}

// The check above can fail: one curl handle that keeps its TLS session cache resumes its
// session on its second connection, and the recorder sees that.
TEST_F(HttpClientConnections, RecorderSeesAResumedSession) {
    std::unique_ptr<CURL, void (*)(CURL*)> h(curl_easy_init(), curl_easy_cleanup);
    std::vector<std::string> ids;
    for (int i = 0; i < 2; ++i) {
        ids.push_back(vctest::uniqueClientId("ok"));
        std::string url = rec.endpoint(rec.httpsBase(), ids.back());
        curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h.get(), CURLOPT_PROXY, "");
        curl_easy_setopt(h.get(), CURLOPT_NOPROXY, "*");
        curl_easy_setopt(h.get(), CURLOPT_TIMEOUT_MS, 10000L);
        curl_easy_setopt(h.get(), CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(h.get(), CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(h.get(), CURLOPT_FORBID_REUSE, 1L); // a new connection, the same session
        curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION,
                         +[](char*, size_t size, size_t count, void*) { return size * count; });
        ASSERT_EQ(curl_easy_perform(h.get()), CURLE_OK);
    }
    auto first = only(ids[0]);
    auto second = only(ids[1]);
    EXPECT_NE(first.connection, second.connection);
    EXPECT_FALSE(first.resumed);
    if (!second.resumed && vctest::underWine())
        GTEST_SKIP() << "Wine 8's Schannel makes a full handshake even on a reused credential "
                        "handle, so it cannot show a resumed session; the Linux build shows that "
                        "the recorder sees one";
    EXPECT_TRUE(second.resumed);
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
