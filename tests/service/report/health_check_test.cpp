// The health task's logic with a stand-in for the HTTP client and short waits: when reports
// go out, what they carry, and how status changes and failures are handled.
#include "health_check.hpp"
#include "log_capture.hpp"
#include "version.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Corresponds to 2025-01-02T03:04:05Z, the timestamp expected in the report bodies.
const vc::TimePoint kFixedNow{sys_days{year{2025} / 1 / 2} + 3h + 4min + 5s};

// Takes the text between the key and the next quote, so {"status":"OK"} gives OK. Escaped quotes
// are not handled, which is enough for the plain words used here. A body without the key gives
// "?", which no expected list contains.
std::string statusOf(const vc::HttpPost& post) {
    const std::string key = R"("status":")";
    size_t start = post.body.find(key);
    if (start == std::string::npos) return "?";
    start += key.size();
    return post.body.substr(start, post.body.find('"', start) - start);
}

// Runs the health loop on a task of its own with a recording stand-in for the HTTP client.
class HealthRun {
public:
    explicit HealthRun(milliseconds period, std::string endpoint = "http://server:8080/api/dpnetwork?clientId=ws1") {
        this->endpoint = std::move(endpoint);
        options.version = "9.9.9";
        options.period = period;
        options.now = [] { return kFixedNow; };
        // Called on the health task. Counting and notifying under the lock lets reach() see each
        // wait that begins without missing the wake-up.
        options.onWaiting = [this] {
            std::lock_guard<std::mutex> guard(lock_);
            ++waits_;
            changed_.notify_all();
        };
        options.keepRunning = [this] { return running_.load(); };
    }

    // The task is told to end and woken from a wait the way the program wakes it, by a
    // status report.
    ~HealthRun() {
        // The order matters. A held POST is let go first, because the task cannot look at
        // keepRunning while it is blocked. The flag is cleared before the status report, so that a
        // loop woken by the report finds it false. Without the join, the task could go on using
        // members that are being destroyed. If start() was never called there is nothing to join.
        release();
        running_ = false;
        state.reportReaderStatus(state.readerStatus());
        if (task_.joinable()) task_.join();
    }

    // The endpoint and checkCertificate are read here, so a test may change them between
    // construction and this call. The reporter is created before the task that uses it.
    void start() {
        // The reporter with a recording stand-in for the HTTP client.
        vc::ReporterDeps reporterDeps;
        reporterDeps.post = [this](const vc::HttpPost& request) { return post(request); };
        reporter_ = std::make_unique<vc::Reporter>(endpoint, checkCertificate, vc::kUserAgent, reporterDeps);
        task_ = std::thread([this] { vc::runHealthCheck(state, *reporter_, options); });
    }

    // The next POST blocks until release().
    void holdNextPost() {
        // Has to be called before the POST in question can begin; otherwise the POST may pass
        // before hold_ is set.
        std::lock_guard<std::mutex> guard(lock_);
        hold_ = true;
    }
    void release() {
        std::lock_guard<std::mutex> guard(lock_);
        hold_ = false;
        changed_.notify_all();
    }
    // What the next POSTs return, in order; afterwards they succeed.
    void answer(vc::HttpPostResult result) {
        std::lock_guard<std::mutex> guard(lock_);
        results_.push_back(std::move(result));
    }

    // Waits until at least that many POSTs were made and that many waits begun.
    bool reach(size_t postCount, int waitCount, milliseconds limit = 10s) {
        // The counts run from the start of the task and not from the last call. Asking for the
        // n-th wait as well as the n-th POST makes sure that the POST has returned and its outcome
        // has been logged. The limit turns a stuck loop into a failed test.
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, limit,
                                 [&] { return posts_.size() >= postCount && waits_ >= waitCount; });
    }
    std::vector<vc::HttpPost> posts() {
        // Returns a copy made under the lock, since the task may append to the list while the test
        // reads its result.
        std::lock_guard<std::mutex> guard(lock_);
        return posts_;
    }
    std::vector<std::string> statuses() {
        std::vector<std::string> out;
        for (const auto& p : posts()) out.push_back(statusOf(p));
        return out;
    }

    vc::HealthState state;
    std::string endpoint;
    bool checkCertificate = true;
    vc::HealthCheckDeps options;

private:
    std::atomic<bool> running_{true};

    // Stands in for the HTTP client and runs on the health task. The request is recorded and
    // announced before the hold, so reach(1, 0) succeeds while the POST is still blocked. The wait
    // gives up the lock, which lets the test call posts() and release() meanwhile.
    vc::HttpPostResult post(const vc::HttpPost& request) {
        std::unique_lock<std::mutex> guard(lock_);
        posts_.push_back(request);
        changed_.notify_all();
        changed_.wait(guard, [this] { return !hold_; });
        // With no answer queued, the default result, holding no error, reports success.
        vc::HttpPostResult result;
        if (!results_.empty()) {
            result = std::move(results_.front());
            results_.pop_front();
        }
        return result;
    }

    std::mutex lock_;
    // Serves both directions: the test waits on it in reach() and the task waits on it in post().
    // That is why notify_all is used throughout.
    std::condition_variable changed_;
    std::vector<vc::HttpPost> posts_;
    std::deque<vc::HttpPostResult> results_;
    int waits_ = 0;
    bool hold_ = false;
    std::unique_ptr<vc::Reporter> reporter_;
    std::thread task_;
};

TEST(HealthCheck, FirstReportGoesOutAtOnce) {
    struct Case {
        const char* endpoint;
        bool checkCertificate;
        bool tls;
    };
    const Case cases[] = {
        {"http://server:8080/api/dpnetwork?clientId=ws1", true, false},
        {"https://server/api/dpnetwork?clientId=ws1", true, true},
        {"https://server/api/dpnetwork?clientId=ws1", false, true},
        {"http://server/api/dpnetwork?clientId=", true, false}, // empty client id
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint);
        // Declared before the run, so the capture is still in place while the task is being ended
        // and joined.
        vctest::CaptureLog log;
        HealthRun run(1h, c.endpoint);
        run.checkCertificate = c.checkCertificate;
        run.start();
        // The wait lasts an hour and reach() gives up after ten seconds, so a report seen here
        // cannot have come after a wait.
        ASSERT_TRUE(run.reach(1, 1)) << "no report within the limit while the wait is an hour";
        auto posts = run.posts();
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].url, std::string(c.endpoint) + "&healthcheck=true");
        EXPECT_EQ(posts[0].body, R"({"timestamp":"2025-01-02T03:04:05Z","status":"UNKNOWN","version":"9.9.9"})");
        EXPECT_EQ(posts[0].tls, c.tls);
        // The certificate setting is compared for https endpoints only; for plain http the test
        // leaves it open.
        if (c.tls) {
            EXPECT_EQ(posts[0].checkCertificate, c.checkCertificate);
        }
        EXPECT_EQ(posts[0].timeout, 5000ms);
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(HealthCheck, StatusSetBeforeTheFirstReportGoesWithIt) {
    HealthRun run(1h);
    // No task is running yet, so there is no wait to end; the status is stored and the first
    // report picks it up.
    run.state.reportReaderStatus("OK");
    run.start();
    ASSERT_TRUE(run.reach(1, 1));
    EXPECT_EQ(run.statuses(), std::vector<std::string>{"OK"});
}

// Before each change the test waits until the previous report is done and the next wait has begun,
// because a change made during a POST would not end the following wait.
TEST(HealthCheck, StatusChangeDuringAWaitReportsAtOnce) {
    HealthRun run(1h);
    run.start();
    ASSERT_TRUE(run.reach(1, 1));
    run.state.reportReaderStatus("OK");
    ASSERT_TRUE(run.reach(2, 2)) << "the change did not end the hour-long wait";
    run.state.reportReaderStatus("ERROR");
    ASSERT_TRUE(run.reach(3, 3));
    run.state.reportReaderStatus("OK");
    ASSERT_TRUE(run.reach(4, 4));
    EXPECT_EQ(run.statuses(), (std::vector<std::string>{"UNKNOWN", "OK", "ERROR", "OK"}));
}

TEST(HealthCheck, StatusChangeDuringAPostIsNotRemembered) {
    // The report in progress has read the status already; the change waits for the report
    // after the next full wait.
    HealthRun run(3s);
    run.holdNextPost();
    run.start();
    // No wait is asked for, since the POST is held and the loop cannot have got to one. The body
    // with "UNKNOWN" is already recorded at this point.
    ASSERT_TRUE(run.reach(1, 0));
    run.state.reportReaderStatus("OK");
    run.release();
    ASSERT_TRUE(run.reach(1, 1));
    std::this_thread::sleep_for(300ms); // a remembered request would have reported by now
    EXPECT_EQ(run.posts().size(), 1u) << "the request made during the post ended the next wait";
    ASSERT_TRUE(run.reach(2, 2));
    EXPECT_EQ(run.statuses(), (std::vector<std::string>{"UNKNOWN", "OK"}));
}

TEST(HealthCheck, ReportsRepeatAfterEachWait) {
    HealthRun run(20ms);
    run.start();
    ASSERT_TRUE(run.reach(4, 4));
    EXPECT_EQ(run.statuses().front(), "UNKNOWN");
}

TEST(HealthCheck, FailedReportIsLoggedAndReportingGoesOn) {
    vctest::CaptureLog log;
    HealthRun run(1h);
    // The first error of the result is the failure of the request itself and the second that of
    // closing the response; each is logged with its own wording.
    run.answer({vc::Error("Failed to connect to server port 443: Connection refused"), {}});
    run.start();
    ASSERT_TRUE(run.reach(1, 1)) << "a failed report must be followed by the usual wait";
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"E: API call error: Failed to connect to server port 443: Connection refused"});
    run.state.reportReaderStatus("ERROR");
    ASSERT_TRUE(run.reach(2, 2)) << "no report after a failed one";
    EXPECT_EQ(run.statuses(), (std::vector<std::string>{"UNKNOWN", "ERROR"}));
    // The one queued failure is used up, so the second POST succeeds and adds no line.
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(HealthCheck, FailedReportIsFollowedByTheNextAfterTheWait) {
    vctest::CaptureLog log;
    HealthRun run(20ms);
    run.answer({vc::Error("Operation timed out"), {}});
    run.answer({vc::Error("Operation timed out"), {}});
    run.start();
    // The first two POSTs take the two queued failures and the third succeeds. Later ones succeed
    // too, so the number of lines stays at two even though the loop goes on while they are read.
    ASSERT_TRUE(run.reach(3, 3));
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "E: API call error: Operation timed out");
}

TEST(HealthCheck, ClosingFailureIsLoggedAndReportingGoesOn) {
    vctest::CaptureLog log;
    HealthRun run(1h);
    run.answer({{}, vc::Error("connection reset")});
    run.start();
    ASSERT_TRUE(run.reach(1, 1));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"E: Error closing response body: connection reset"});
    run.state.reportReaderStatus("OK");
    ASSERT_TRUE(run.reach(2, 2));
}

TEST(HealthCheck, EndpointWithoutAnAcceptedSchemeEndsTheTask) {
    const char* endpoints[] = {
        "/api/dpnetwork?clientId=ws1",
        "://server/api/dpnetwork?clientId=ws1",
        "ftp://server/api/dpnetwork?clientId=ws1",
        "HTTP://server/api/dpnetwork?clientId=ws1",
        "https:/",
        "",
    };
    for (const char* endpoint : endpoints) {
        SCOPED_TRACE(endpoint);
        vctest::CaptureLog log;
        vc::HealthState state;
        vc::HealthCheckDeps options;
        options.period = 10ms;
        std::atomic<bool> running{true};
        options.keepRunning = [&] { return running.load(); };
        int posts = 0;
        vc::ReporterDeps reporterDeps;
        reporterDeps.post = [&](const vc::HttpPost&) {
            ++posts;
            return vc::HttpPostResult{};
        };
        const vc::Reporter reporter(endpoint, true, vc::kUserAgent, reporterDeps);
        auto ended = std::async(std::launch::async, [&] { vc::runHealthCheck(state, reporter, options); });
        bool done = ended.wait_for(10s) == std::future_status::ready;
        // A task that went on is ended here, because both ended.wait() and the destructor of a
        // future from std::async would otherwise block the test for good.
        if (!done) {
            running = false;
            state.reportReaderStatus(state.readerStatus());
        }
        EXPECT_TRUE(done) << "the task went on";
        ended.wait();
        // posts is a plain int written on the other task; reading it is sound only after
        // ended.wait() has returned.
        EXPECT_EQ(posts, 0);
        EXPECT_EQ(log.lines(), std::vector<std::string>{"E: REST API adresa nezacina http:// nebo https://"});
        // Later status changes find no wait and have no effect.
        state.reportReaderStatus("OK");
        EXPECT_EQ(state.readerStatus(), "OK");
    }
}

TEST(HealthCheck, ExpireNowIsSafeWhileWaitsEndAndAreReplaced) {
    // Status changes race with waits that end on their own every millisecond.
    HealthRun run(1ms);
    run.start();
    ASSERT_TRUE(run.reach(1, 1));
    // The last round has i = 1999, which is odd, so the final status is "OK".
    for (int i = 0; i < 2000; ++i) run.state.reportReaderStatus(i % 2 ? "OK" : "ERROR");
    size_t before = run.posts().size();
    // One more report would not be enough, as it may have read its status before the last change.
    // The second one after the count was built only after that report, so it must carry the final
    // status.
    ASSERT_TRUE(run.reach(before + 2, 0));
    EXPECT_EQ(run.statuses().back(), "OK");
}

// Runs body on a task of its own; false when it has not ended within the limit.
bool endsWithin(std::function<void()> body, milliseconds limit) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    std::thread([body = std::move(body), done] {
        body();
        done->set_value();
    }).detach();
    return ended.wait_for(limit) == std::future_status::ready;
}

TEST(HealthTimer, EndsOnTimeOrAtOnce) {
    struct Case {
        const char* what;
        std::function<void()> body;
    };
    // An expired timer stays expired: later waits return at once, whether it ran out by itself or
    // was ended early, and expiring it again changes nothing. With a period of an hour, only
    // expireNow() can end the wait within the limit.
    const Case cases[] = {
        {"ends on its own; a later expire has no effect",
         [] {
             vc::HealthTimer timer(10ms);
             timer.wait();
             timer.expireNow();
             timer.wait();
         }},
        {"expired before the wait began",
         [] {
             vc::HealthTimer timer(1h);
             timer.expireNow();
             timer.wait();
         }},
        {"expired by another task during the wait",
         [] {
             vc::HealthTimer timer(1h);
             // The call may come before or during the wait, and both must end it. The join keeps
             // the timer alive until the other thread has finished with it.
             std::thread expirer([&] { timer.expireNow(); });
             timer.wait();
             expirer.join();
         }},
    };
    for (const auto& c : cases) EXPECT_TRUE(endsWithin(c.body, 10s)) << c.what;
}

} // namespace
