#include "health_check.hpp"

#include "config.hpp"
#include "json.hpp"
#include "log.hpp"
#include "senders.hpp"
#include "version.hpp"

namespace vc {

HealthTimer::HealthTimer(std::chrono::steady_clock::duration length)
    : deadline_(std::chrono::steady_clock::now() + length) {}

void HealthTimer::expireNow() {
    std::lock_guard<std::mutex> guard(lock_);
    expired_ = true;
    wake_.notify_all();
}

void HealthTimer::wait() {
    std::unique_lock<std::mutex> guard(lock_);
    wake_.wait_until(guard, deadline_, [this] { return expired_; });
    expired_ = true;
}

void HealthState::reportReaderStatus(const std::string& status) {
    std::lock_guard<std::mutex> guard(lock_);
    readerStatus_ = status;
    if (healthCheckTimer_) healthCheckTimer_->expireNow();
}

std::string HealthState::readerStatus() const {
    std::lock_guard<std::mutex> guard(lock_);
    return readerStatus_;
}

std::shared_ptr<HealthTimer> HealthState::startWait(std::chrono::steady_clock::duration length) {
    auto timer = std::make_shared<HealthTimer>(length);
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_) return nullptr;
    healthCheckTimer_ = timer;
    return timer;
}

void HealthState::stop() {
    std::lock_guard<std::mutex> guard(lock_);
    stopped_ = true;
    if (healthCheckTimer_) healthCheckTimer_->expireNow();
}

bool HealthState::stopped() const {
    std::lock_guard<std::mutex> guard(lock_);
    return stopped_;
}

HttpPost healthReportRequest(const HealthCheckOptions& options, const std::string& readerStatus) {
    HealthReport report;
    report.timestamp = options.now ? options.now()
                                   : std::chrono::time_point_cast<std::chrono::nanoseconds>(
                                         std::chrono::system_clock::now());
    report.status = readerStatus;
    report.version = options.version;

    HttpPost request;
    request.url = options.endpoint + "&healthcheck=true";
    request.body = json::encode(report);
    request.tls = endpointScheme(options.endpoint) == EndpointScheme::Tls;
    request.checkCertificate = options.checkCertificate;
    request.timeout = options.postTimeout;
    return request;
}

void runHealthCheck(HealthState& state, const HealthCheckOptions& options) {
    while (!state.stopped()) {
        const EndpointScheme scheme = endpointScheme(options.endpoint);
        if (scheme == EndpointScheme::Unsupported) {
            logError("REST API adresa nezacina http:// nebo https://");
            return;
        }

        HttpPostResult result = options.post(healthReportRequest(options, state.readerStatus()));
        if (result.failure)
            logErrorf("API call error: %s", result.failure);
        else if (result.closeFailure)
            logErrorf("Error closing response body: %s", result.closeFailure);

        std::shared_ptr<HealthTimer> timer = state.startWait(options.period);
        if (!timer) return;
        if (options.onWaiting) options.onWaiting();
        timer->wait();
    }
}

HealthState& healthState() {
    static HealthState state;
    return state;
}

void reportReaderStatus(const std::string& status) { healthState().reportReaderStatus(status); }

void healthCheck() {
    HealthCheckOptions options;
    options.endpoint = restAPIURL;
    options.checkCertificate = conf.checkCertificate;
    options.version = serviceVersion;
    runHealthCheck(healthState(), options);
}

} // namespace vc
