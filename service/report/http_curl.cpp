// The HTTP client over libcurl: one easy handle, and so one connection, per message, run on a
// kept multi handle that carries the parsed trust store from one message to the next.
#include "http.hpp"
#include "http_curl.hpp"

#include "ascii_text.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <string_view>

namespace vc {

namespace {

const char kContentType[] = "Content-Type: application/json; charset=utf-8";

// Seconds the kept multi handle's parsed trust store serves before it is read again (see
// setOneMessageOptions).
constexpr long kTrustStoreLifetime = 24 * 60 * 60;

struct Exchange {
    CURL* handle = nullptr;
    bool httpsOnly = false;       // an https endpoint: no redirect may lead to plain http
    bool locationInBlock = false; // the current header block carries a Location header
    std::string location;         // that header's value
    bool finalHeader = false;     // the final answer's header has arrived; stop here
    std::string refusedRedirect;  // the address of a redirect that was not followed
};

using ascii::startsWithNoCase;

// The absolute address a Location value leads to from the current request's address (a
// relative one keeps the current scheme); empty when either cannot be read.
std::string redirectTarget(CURL* h, const std::string& location) {
    char* current = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || !current) return {};
    std::unique_ptr<CURLU, void (*)(CURLU*)> url(curl_url(), curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, current, 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return {};
    char* target = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &target, 0) != CURLUE_OK || !target) return {};
    std::string out(target);
    curl_free(target);
    return out;
}

// Sees every header line of every answer, redirects included. At the blank line that ends
// the final answer's header it stops the transfer, so the body is never read: neither a
// large nor a stalled body can hold the caller.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const size_t length = size * count;
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        exchange.locationInBlock = false;
        return length;
    }
    if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(exchange.handle, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200) return length; // informational: the answer is still to come
        // A redirect with a target is followed by the library (or fails as too many), unless
        // it would take the message from https to plain http: then the exchange ends here.
        if (status >= 300 && status < 400 && exchange.locationInBlock) {
            if (!exchange.httpsOnly) return length;
            std::string target = redirectTarget(exchange.handle, exchange.location);
            if (startsWithNoCase(target, "https://")) return length;
            exchange.refusedRedirect = target.empty() ? exchange.location : target;
            return 0;
        }
        exchange.finalHeader = true;
        return 0;
    }
    if (startsWithNoCase(line, "location:")) {
        exchange.locationInBlock = true;
        exchange.location = std::string(ascii::trim(line.substr(std::string_view("location:").size())));
    }
    return length;
}

// Body bytes reach this only for an answer the header callback let pass (a redirect that
// the library did not follow): it is final, stop here as well.
size_t onBody(char*, size_t, size_t, void* user) {
    static_cast<Exchange*>(user)->finalHeader = true;
    return 0;
}

struct HandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// libcurl reads "http:///api/..." as the host "api"; an endpoint whose authority is empty has
// no host and must fail instead of reaching whatever that name resolves to.
bool authorityEmpty(std::string_view url) {
    size_t start = url.find("://");
    if (start == std::string_view::npos) return false; // the library rejects it itself
    std::string_view rest = url.substr(start + 3);
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string errorText(CURL* h, CURLcode code, const char* buffer, const HttpPost& request) {
    std::string text(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty()) text = curl_easy_strerror(code);
    // The library's words for a certificate of ours it could not use name neither the setting
    // nor always the certificate.
    if (code == CURLE_SSL_CERTPROBLEM && !request.clientCertificate.empty())
        text = "clientCertificate " + request.clientCertificate + ": the TLS library cannot use it (" + text + ")";
    // curl 8 ends a failed connect with its own "Could not connect to server": the system's
    // reason (refused, unreachable, ...) is what tells a reader where to look.
    long os = 0;
    if (code == CURLE_COULDNT_CONNECT && curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os) == CURLE_OK && os != 0) {
        std::string reason = detail::socketErrorText(os);
        while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
        if (!reason.empty() && text.find(reason) == std::string::npos) text += " (" + reason + ")";
    }
    return text;
}

} // namespace

Error httpGlobalInit() {
    CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) return Error(curl_easy_strerror(code));
    return {};
}

namespace {

// The settings every handle gets, for a POST and a probe alike.
CURLcode setCommonOptions(CURL* h, const HttpPost& request, char* errorBuffer) {
    CURLcode code = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK) code = curl_easy_setopt(h, option, value);
    };
    set(CURLOPT_ERRORBUFFER, errorBuffer);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    // From an https endpoint a redirect may lead to https only: the message never leaves the
    // desk unencrypted (httpPost refuses such a redirect itself, naming it, before this).
    set(CURLOPT_REDIR_PROTOCOLS_STR, request.tls ? "https" : "http,https");
    set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // No proxy, whatever the environment says. A library built without proxy code (the Linux
    // build's own) does not know these options (CURLE_UNKNOWN_OPTION) and reads no proxy
    // variable either: there is nothing to switch off.
    auto setNoProxy = [&](CURLoption option, const char* value) {
        if (code != CURLE_OK) return;
        code = curl_easy_setopt(h, option, value);
        if (code == CURLE_UNKNOWN_OPTION) code = CURLE_OK;
    };
    setNoProxy(CURLOPT_PROXY, "");
    setNoProxy(CURLOPT_NOPROXY, "*");
    set(CURLOPT_TIMEOUT_MS, long(request.timeout.count()));
    // Every handle, plain endpoints too: a redirect may lead to https on the same handle.
    set(CURLOPT_SSLVERSION, detail::kTlsMinimumVersion);
    if (long options = detail::platformSslOptions()) set(CURLOPT_SSL_OPTIONS, options);
    if (code == CURLE_OK) code = detail::setPlatformTrust(h);
    if (request.tls) {
        set(CURLOPT_SSL_VERIFYPEER, request.checkCertificate ? 1L : 0L);
        set(CURLOPT_SSL_VERIFYHOST, request.checkCertificate ? 2L : 0L);
    }
    if (code == CURLE_OK && !request.clientCertificate.empty() && !request.clientCredentials)
        code = detail::setClientCertificate(h, request.clientCertificate, request.clientKey);
    return code;
}

// A post runs its fresh easy handle on a kept multi handle instead of curl_easy_perform's
// private one, which dies with the handle. What the multi handle keeps between messages is the
// parsed trust store (with OpenSSL: the CA bundle's ~150 certificates, read and parsed again for
// every connection otherwise), and nothing else a message could use: these settings keep
// connections, TLS sessions and name lookups to the one message.
CURLcode setOneMessageOptions(CURL* h) {
    CURLcode code = CURLE_OK;
    auto set = [&](CURLoption option, long value) {
        if (code == CURLE_OK) code = curl_easy_setopt(h, option, value);
    };
    // Every connection is closed when its exchange ends, never left in the multi handle's
    // pool for a later message (nor for this message's next redirect hop).
    set(CURLOPT_FORBID_REUSE, 1L);
    // And none that might be there is taken up.
    set(CURLOPT_FRESH_CONNECT, 1L);
    // curl 8 keeps TLS sessions (Schannel: credential handles) in the multi handle: without
    // this, the next message would resume this one's session.
    set(CURLOPT_SSL_SESSIONID_CACHE, 0L);
    // Name lookups are not kept either (entries are dropped when each exchange ends): every
    // message resolves the host afresh, as a new client would.
    set(CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    // How long the parsed trust store serves before it is read again. Not for the whole life
    // of the process: the service runs for months, and a root that a system update removes
    // (a distrusted authority) must stop being trusted within a day, as with the library's
    // own default, which this spells out for every curl version. Reading it once a day costs
    // nothing measurable.
    set(CURLOPT_CA_CACHE_TIMEOUT, kTrustStoreLifetime);
    return code;
}

// The kept multi handle, with the trust store it parsed. It serves one post at a time (libcurl
// allows no concurrent calls on one multi handle); a post that finds it busy runs as before, on
// curl_easy_perform's private multi handle, and parses the store for itself. Messages are rare
// and seldom overlap, so the kept handle serves nearly every post, and the process holds one
// parsed store and the same handles however the posts fell. Never destroyed while it is
// usable: tasks may still be posting while the process ends, and its end releases it.
class KeptMulti {
public:
    // The kept handle (made on first use), or null while another post has it.
    CURLM* take() {
        std::lock_guard lock(mutex_);
        if (busy_) return nullptr;
        if (!multi_) multi_ = curl_multi_init();
        if (multi_) busy_ = true;
        return multi_;
    }

    // Keeps the handle for the next post, or destroys it when it failed or still holds a
    // socket (curl 8 lets a connection closed without error finish its TLS shutdown in the
    // multi handle; destroying the handle ends it at once, as curl_easy_cleanup does).
    void give(CURLM* multi, bool usable) {
        const bool keep = usable && !holdsSocket(multi);
        if (!keep) curl_multi_cleanup(multi);
        std::lock_guard lock(mutex_);
        if (!keep) multi_ = nullptr;
        busy_ = false;
    }

private:
    static bool holdsSocket(CURLM* multi) {
        fd_set read, write, except;
        FD_ZERO(&read);
        FD_ZERO(&write);
        FD_ZERO(&except);
        int highest = -1;
        return curl_multi_fdset(multi, &read, &write, &except, &highest) != CURLM_OK || highest != -1;
    }

    std::mutex mutex_;
    CURLM* multi_ = nullptr;
    bool busy_ = false;
};

KeptMulti& keptMulti() {
    static KeptMulti* kept = new KeptMulti; // see KeptMulti: never destroyed
    return *kept;
}

// Runs the transfer to its end as curl_easy_perform does, on the kept multi handle when this
// platform keeps one and it is free.
CURLcode perform(CURL* h) {
    if (!detail::kKeepParsedTrustStore) return curl_easy_perform(h);
    CURLM* multi = keptMulti().take();
    if (!multi) return curl_easy_perform(h);
    CURLMcode mcode = curl_multi_add_handle(multi, h);
    if (mcode != CURLM_OK) {
        keptMulti().give(multi, false);
        return mcode == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
    }
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done && mcode == CURLM_OK) {
        // Sleeps until a socket is ready or the library's next deadline (the overall time-out
        // among them), at most 1 s; no busy waiting.
        mcode = curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        int running = 0;
        if (mcode == CURLM_OK) mcode = curl_multi_perform(multi, &running);
        if (mcode == CURLM_OK && running == 0) {
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == h) {
                    result = message->data.result;
                    done = true;
                }
            }
            // Nothing running and no result: the handle cannot be driven further.
            if (!done) mcode = CURLM_INTERNAL_ERROR;
        }
    }
    if (mcode != CURLM_OK) result = mcode == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
    bool usable = curl_multi_remove_handle(multi, h) == CURLM_OK && mcode == CURLM_OK;
    keptMulti().give(multi, usable);
    return result;
}

std::chrono::microseconds stepTime(CURL* h, CURLINFO info) {
    curl_off_t us = 0;
    if (curl_easy_getinfo(h, info, &us) != CURLE_OK) return {};
    return std::chrono::microseconds(us);
}

// How long a probe waits after the handshake for a server to refuse the client's certificate.
constexpr std::chrono::milliseconds kRefusalWait{1000};

// Reads what the server sends after the handshake, for at most kRefusalWait: a refusal of the
// client's certificate arrives as an alert, an acceptance as session tickets or nothing.
Error awaitRefusal(CURL* h, const HttpPost& request, char* errorBuffer) {
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(h, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK || socket == CURL_SOCKET_BAD) return {};
    const auto deadline = std::chrono::steady_clock::now() + kRefusalWait;
    char buffer[256];
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket, &readable);
        timeval wait{};
        wait.tv_sec = static_cast<long>(left.count() / 1000000);
        wait.tv_usec = static_cast<long>(left.count() % 1000000);
        if (select(static_cast<int>(socket + 1), &readable, nullptr, nullptr, &wait) <= 0) return {};
        size_t got = 0;
        errorBuffer[0] = '\0';
        CURLcode code = curl_easy_recv(h, buffer, sizeof buffer, &got);
        if (code == CURLE_AGAIN) continue; // handshake messages only (session tickets)
        if (code == CURLE_OK && got == 0) return Error("the server closed the connection after the handshake");
        if (code == CURLE_OK) return {};
        return Error(errorText(h, code, errorBuffer, request));
    }
}

} // namespace

HttpPostResult httpPost(const HttpPost& request) {
    if (authorityEmpty(request.url)) return {Error("no host in request URL " + request.url), {}};
    std::unique_ptr<CURL, HandleDeleter> handle(curl_easy_init());
    if (!handle) return {Error("cannot create an HTTP client (out of memory?)"), {}};
    std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, kContentType));
    if (!headers) return {Error("cannot create the request headers (out of memory?)"), {}};

    Exchange exchange;
    exchange.handle = handle.get();
    exchange.httpsOnly = request.tls;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL* h = handle.get();

    CURLcode code = setCommonOptions(h, request, errorBuffer);
    auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK) code = curl_easy_setopt(h, option, value);
    };
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kHttpMaxRedirects);
    // The library would turn the POST into a GET without body after a 301, 302 or 303: the
    // message would be lost behind a moved endpoint. Every redirect repeats it with its body.
    set(CURLOPT_POSTREDIR, long(CURL_REDIR_POST_ALL));
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    set(CURLOPT_POSTFIELDS, request.body.data());
    set(CURLOPT_HTTPHEADER, headers.get());
    if (!request.userAgent.empty()) set(CURLOPT_USERAGENT, request.userAgent.c_str());
    set(CURLOPT_HEADERFUNCTION, onHeader);
    set(CURLOPT_HEADERDATA, &exchange);
    set(CURLOPT_WRITEFUNCTION, onBody);
    set(CURLOPT_WRITEDATA, &exchange);
    if (code != CURLE_OK)
        return {Error(std::string("cannot set up the HTTP client: ") + curl_easy_strerror(code)), {}};

    // Whether the server asks for a certificate, to say so when it then refuses a desk without one.
    detail::TlsHandshake handshake{request.clientCredentials};
    code = setOneMessageOptions(h);
    if (code == CURLE_OK) code = detail::prepareHandshake(h, handshake);
    if (code != CURLE_OK)
        return {Error(std::string("cannot set up the HTTP client: ") + curl_easy_strerror(code)), {}};
    code = perform(h);
    if (!exchange.refusedRedirect.empty()) {
        HttpPostResult refused;
        refused.failure = Error("the server redirected the message to " + exchange.refusedRedirect +
                                ", which is not https; not followed, so the message was not sent "
                                "unencrypted, and the server did not take it: correct the "
                                "server's redirect or serverURL");
        refused.refusedRedirect = exchange.refusedRedirect;
        return refused;
    }
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && exchange.finalHeader)) {
        HttpPostResult result;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
        curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &result.redirects);
        char* finalUrl = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &finalUrl) == CURLE_OK && finalUrl)
            result.finalUrl = finalUrl;
        return result;
    }
    std::string text = errorText(h, code, errorBuffer, request);
    if (request.clientCertificate.empty() && detail::certificateRequested(h, handshake).value_or(false))
        text += " (the server asked for a client certificate, and clientCertificate gives none)";
    return {Error(text), {}};
}

HttpProbeResult httpProbe(const HttpPost& request) {
    using Step = HttpProbeResult::Step;
    HttpProbeResult result;
    if (authorityEmpty(request.url)) {
        result.failedStep = Step::Resolve;
        result.failure = Error("no host in request URL " + request.url);
        return result;
    }
    std::unique_ptr<CURL, HandleDeleter> handle(curl_easy_init());
    if (!handle) {
        result.failedStep = Step::Resolve;
        result.failure = Error("cannot create an HTTP client (out of memory?)");
        return result;
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL* h = handle.get();
    CURLcode code = setCommonOptions(h, request, errorBuffer);
    if (code == CURLE_OK) code = curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
    if (code == CURLE_OK && request.tls) code = curl_easy_setopt(h, CURLOPT_CERTINFO, 1L);
    detail::TlsHandshake handshake{request.clientCredentials};
    if (code == CURLE_OK && request.tls) code = detail::prepareHandshake(h, handshake);
    if (code != CURLE_OK) {
        result.failedStep = Step::Resolve;
        result.failure = Error(std::string("cannot set up the HTTP client: ") + curl_easy_strerror(code));
        return result;
    }

    code = curl_easy_perform(h);
    result.resolved = stepTime(h, CURLINFO_NAMELOOKUP_TIME_T);
    result.connected = stepTime(h, CURLINFO_CONNECT_TIME_T);
    result.handshaken = request.tls ? stepTime(h, CURLINFO_APPCONNECT_TIME_T) : result.connected;
    char* ip = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip) result.address = ip;
    curl_certinfo* info = nullptr;
    if (request.tls && curl_easy_getinfo(h, CURLINFO_CERTINFO, &info) == CURLE_OK && info &&
        info->num_of_certs > 0) {
        for (curl_slist* field = info->certinfo[0]; field; field = field->next) {
            std::string_view text(field->data);
            // The certificate itself and the key material say nothing to a reader of the check.
            if (text.starts_with("Cert:") || text.starts_with("Public Key") ||
                text.starts_with("Signature") || text.starts_with("RSA Public Key") ||
                text.starts_with("rsa(") || text.starts_with("dsa(") || text.starts_with("dh("))
                continue;
            result.certificate.emplace_back(text);
        }
    }
    if (request.tls) result.certificateRequested = detail::certificateRequested(h, handshake);
    if (code == CURLE_OK) {
        const bool mayJudge = result.certificateRequested.value_or(!request.clientCertificate.empty());
        if (request.tls && mayJudge) result.refusedAfterHandshake = awaitRefusal(h, request, errorBuffer);
        return result;
    }

    result.failure = Error(errorText(h, code, errorBuffer, request));
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        result.failedStep = Step::Resolve;
        break;
    case CURLE_COULDNT_CONNECT:
        result.failedStep = Step::Connect;
        break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
        result.failedStep = Step::Tls;
        break;
    default:
        // A time-out or another failure: the first step whose end was not reached.
        if (result.resolved.count() == 0) result.failedStep = Step::Resolve;
        else if (result.connected.count() == 0) result.failedStep = Step::Connect;
        else result.failedStep = request.tls ? Step::Tls : Step::Connect;
    }
    return result;
}

} // namespace vc
