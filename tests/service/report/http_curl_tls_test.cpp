// The HTTP client's TLS against the recording server: the certificate check, TLS 1.2 as the
// floor on both targets (also on a redirect's hop), the versions accepted, and the TLS options
// every handle hands the library.
#include "posting.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// This test program is linked with curl_easy_setopt wrapped (CMakeLists.txt): every option a
// handle is given passes through here on its way to the library, and the numeric ones are
// written down while a HandedOptions lives.
namespace {

std::mutex handedLock;
std::vector<std::pair<CURLoption, long>>* handedTo = nullptr;
// The text options that name the client's certificate.
std::vector<std::pair<CURLoption, std::string>>* handedTextTo = nullptr;

bool certificateOption(CURLoption option) {
    return option == CURLOPT_SSLCERT || option == CURLOPT_SSLKEY || option == CURLOPT_SSLCERTTYPE ||
           option == CURLOPT_SSLKEYTYPE;
}

// Writes down the numeric options handed to the library while it lives.
class HandedOptions {
public:
    HandedOptions() {
        std::lock_guard<std::mutex> guard(handedLock);
        handedTo = &taken_;
        handedTextTo = &texts_;
    }
    ~HandedOptions() {
        std::lock_guard<std::mutex> guard(handedLock);
        handedTo = nullptr;
        handedTextTo = nullptr;
    }
    HandedOptions(const HandedOptions&) = delete;
    HandedOptions& operator=(const HandedOptions&) = delete;

    std::vector<std::pair<CURLoption, long>> taken() const {
        std::lock_guard<std::mutex> guard(handedLock);
        return taken_;
    }
    std::vector<std::pair<CURLoption, std::string>> texts() const {
        std::lock_guard<std::mutex> guard(handedLock);
        return texts_;
    }

private:
    std::vector<std::pair<CURLoption, long>> taken_;
    std::vector<std::pair<CURLoption, std::string>> texts_;
};

} // namespace

extern "C" CURLcode __real_curl_easy_setopt(CURL* handle, CURLoption option, ...);

// The option's value is read by its kind, as curl numbers its options, and handed on as it came.
extern "C" CURLcode __wrap_curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    std::va_list args;
    va_start(args, option);
    CURLcode code;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        long value = va_arg(args, long);
        {
            std::lock_guard<std::mutex> guard(handedLock);
            if (handedTo) handedTo->emplace_back(option, value);
        }
        code = __real_curl_easy_setopt(handle, option, value);
    } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
        code = __real_curl_easy_setopt(handle, option, va_arg(args, curl_off_t));
    } else {
        void* value = va_arg(args, void*); // data and function pointers
        if (certificateOption(option) && value) {
            std::lock_guard<std::mutex> guard(handedLock);
            if (handedTextTo) handedTextTo->emplace_back(option, static_cast<const char*>(value));
        }
        code = __real_curl_easy_setopt(handle, option, value);
    }
    va_end(args);
    return code;
}

namespace {

using namespace std::chrono;
using namespace vctest;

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

// What every handle is told besides the request, as the library receives it while real posts
// go out, plain and over TLS: the version floor on both targets and, with Schannel (the Windows
// build), no revocation downloads inside the handshake; the Linux build leaves the library's
// default. Revocation is not observable under Wine or against a local server, so what reaches
// the library is checked, against the values curl documents.
class HttpClientTls : public Posting {};

TEST_F(HttpClientTls, OptionsHandedToTheLibrary) {
    for (bool https : {false, true}) {
        SCOPED_TRACE(https ? "https" : "http");
        checkCertificate = false;
        std::string id = useRecorder("ok", https);
        std::vector<std::pair<CURLoption, long>> handed;
        {
            HandedOptions recording;
            reporter().sendCode("XP1");
            handed = recording.taken();
        }
        EXPECT_EQ(rec.requests(id).size(), 1u);
        std::vector<long> versions, sslOptions;
        for (const auto& [option, value] : handed) {
            if (option == CURLOPT_SSLVERSION) versions.push_back(value);
            if (option == CURLOPT_SSL_OPTIONS) sslOptions.push_back(value);
        }
        EXPECT_EQ(versions, std::vector<long>{CURL_SSLVERSION_TLSv1_2});
        EXPECT_EQ(sslOptions, vctest::underWine() ? std::vector<long>{CURLSSLOPT_NO_REVOKE} : std::vector<long>{});
    }
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

// The desk's certificate as the library receives it: on Windows (Schannel) the machine store's
// path alone, which Schannel reads as store, name and thumbprint; on Linux (OpenSSL) the two PEM
// files. A real post hands them over, whatever the server then makes of them.
TEST_F(HttpClientTls, ClientCertificateHandedToTheLibrary) {
    const std::string store = "LocalMachine\\My\\3A1F0C7E9B2D4C6A8E0F1B3D5C7A9E1F2B4D6C8A";
    vc::HttpPost request;
    request.url = rec.endpoint(rec.httpsBase(), vctest::uniqueClientId("ok"));
    request.body = R"({"data":"XP1"})";
    request.tls = true;
    request.checkCertificate = false;
    request.clientCertificate = vctest::underWine() ? store : rec.clientFile("desk.pem");
    request.clientKey = vctest::underWine() ? "" : rec.clientFile("desk.key");
    std::vector<std::pair<CURLoption, std::string>> handed;
    {
        HandedOptions recording;
        vc::httpPost(request);
        handed = recording.texts();
    }
    using Texts = std::vector<std::pair<CURLoption, std::string>>;
    if (vctest::underWine())
        EXPECT_EQ(handed, (Texts{{CURLOPT_SSLCERT, store}}));
    else
        EXPECT_EQ(handed, (Texts{{CURLOPT_SSLCERTTYPE, "PEM"},
                                 {CURLOPT_SSLCERT, rec.clientFile("desk.pem")},
                                 {CURLOPT_SSLKEYTYPE, "PEM"},
                                 {CURLOPT_SSLKEY, rec.clientFile("desk.key")}}));
}

} // namespace
