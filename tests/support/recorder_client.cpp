/*
 * Asks the recording server over loopback HTTP what it received and hands that to the tests.
 * Recorder::connect has to succeed first: it fills in the ports from the server's state directory,
 * and requests builds its URL from one of them. requests cuts the server's listing into
 * RecordedRequest values, whose accessors search the raw text anew on each call. A test takes its
 * id from uniqueClientId and asks for the same id afterwards.
 */
#include "recorder_client.hpp"

#include <curl/curl.h>

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

namespace vctest {

namespace {

// libcurl calls this once per piece of the body, and the piece has no terminating zero. Returning
// anything but the full byte count makes the transfer fail.
size_t appendBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

bool lowerEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Works byte by byte, so a UTF-8 character becomes several escapes. A slash, 0x2F, gives 2 from
// the high half and F from the low half: %2F.
std::string percentEncode(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

} // namespace

// Without a blank line the whole text counts as the head, and body() is empty.
std::string RecordedRequest::head() const {
    size_t end = raw.find("\r\n\r\n");
    return end == std::string::npos ? raw : raw.substr(0, end + 4);
}

std::string RecordedRequest::requestLine() const { return raw.substr(0, raw.find("\r\n")); }

std::string RecordedRequest::method() const { return raw.substr(0, raw.find(' ')); }

std::string RecordedRequest::body() const {
    size_t end = raw.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : raw.substr(end + 4);
}

// Starts at the line end after the request line and reads from one line end to the next. The first
// matching name wins, whatever its letter case; only blanks before the value are dropped.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    std::string h = head();
    size_t pos = h.find("\r\n");
    while (pos != std::string::npos && pos + 2 < h.size()) {
        size_t start = pos + 2;
        size_t end = h.find("\r\n", start);
        std::string_view line(h.data() + start, end - start);
        size_t colon = line.find(':');
        if (colon != std::string_view::npos && lowerEqual(line.substr(0, colon), name)) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            return std::string(value);
        }
        pos = end;
    }
    return std::nullopt;
}

std::string Recorder::connect(Recorder& out) {
    const char* state = std::getenv("VC_RECORDER_STATE");
    if (!state || !*state)
        return "VC_RECORDER_STATE is not set: run these tests through ctest, which starts the "
               "recording server (tests/integration/recorder.py) first";
    std::string path = std::string(state) + "/ports";
    std::ifstream file(path);
    if (!file) return "cannot read " + path + ": the recording server did not start (see its log there)";
    std::string word;
    while (file >> word) {
        // The key includes its equals sign, so "http=" does not match a word starting "https=". A
        // value that is no number leaves the port as it was, normally 0, which the check after the
        // loop reports.
        auto take = [&](const char* key, int& port) {
            std::string_view w(word);
            if (!w.starts_with(key)) return;
            w.remove_prefix(std::string_view(key).size());
            std::from_chars(w.data(), w.data() + w.size(), port);
        };
        take("http=", out.httpPort);
        take("https=", out.httpsPort);
        take("tls10=", out.tls10Port);
        take("tls11=", out.tls11Port);
        take("tls12=", out.tls12Port);
        take("tls13=", out.tls13Port);
        take("mtls=", out.mtlsPort);
        take("mtls12=", out.mtls12Port);
        if (word.starts_with("clientfiles=")) out.clientFiles = word.substr(std::string_view("clientfiles=").size());
    }
    if (out.httpPort == 0 || out.httpsPort == 0 || out.tls10Port == 0 || out.tls11Port == 0 ||
        out.tls12Port == 0 || out.tls13Port == 0 || out.mtlsPort == 0 || out.mtls12Port == 0 ||
        out.clientFiles.empty())
        return "no ports in " + path + " (a recorder left over from an older build? rerun ctest)";
    return {};
}

std::vector<RecordedRequest> Recorder::requests(const std::string& clientId) const {
    std::vector<RecordedRequest> result;
    std::string url = httpBase() + "/__recorded?clientId=" + percentEncode(clientId);
    std::string body;
    std::unique_ptr<CURL, void (*)(CURL*)> h(curl_easy_init(), curl_easy_cleanup);
    curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
    // An empty proxy overrides proxy variables in the environment, which tests may set, so this
    // request goes straight to the recorder.
    curl_easy_setopt(h.get(), CURLOPT_PROXY, "");
    curl_easy_setopt(h.get(), CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h.get(), CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &body);
    CURLcode code = curl_easy_perform(h.get());
    if (code != CURLE_OK) {
        ADD_FAILURE() << "cannot ask the recorder for its requests: " << curl_easy_strerror(code);
        return result;
    }
    // Each record is one line of fields, then exactly length bytes of raw request, which may hold
    // newlines itself. With "http 57 3 0 -" the newline is at 13, the request fills 14 to 70, and
    // the next record starts at 71.
    size_t pos = 0;
    while (pos < body.size()) {
        size_t eol = body.find('\n', pos);
        if (eol == std::string::npos) break;
        std::istringstream line(body.substr(pos, eol - pos));
        RecordedRequest r;
        size_t length = 0;
        int resumed = 0;
        std::string client;
        line >> r.scheme >> length >> r.connection >> resumed >> client;
        r.resumed = resumed != 0;
        // A dash stands for no certificate, since an empty field could not be read as a word.
        if (client != "-") r.client = client;
        r.raw = body.substr(eol + 1, length);
        result.push_back(std::move(r));
        pos = eol + 1 + length;
    }
    return result;
}

std::string uniqueClientId(const std::string& mode) {
    std::string id = mode + "-";
    if (auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
        for (char c : std::string(info->test_suite_name()) + "." + info->name())
            id.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '.' ? c : '_');
    }
    static std::mt19937_64 random{std::random_device{}()};
    // 64 bits need at most 16 hex digits. to_chars writes no terminator, so the text is taken up
    // to r.ptr.
    char hex[17];
    auto r = std::to_chars(hex, hex + 16, random(), 16);
    id += "-" + std::string(hex, r.ptr);
    return id;
}

bool underWine() {
    const char* wine = std::getenv("VC_WINE");
    return wine && std::string(wine) == "1";
}

} // namespace vctest
