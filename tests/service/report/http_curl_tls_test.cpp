// The HTTP client's TLS against the recording server: the certificate check, TLS 1.2 as the
// floor on both targets (also on a redirect's hop), the versions accepted.
#include "http_curl.hpp"
#include "posting.hpp"

#include <gtest/gtest.h>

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

// What every handle is told besides the request: the version floor on both targets and, with
// Schannel (the Windows build), no revocation downloads inside the handshake. Revocation is
// not observable under Wine or against a local server, so the value handed over is checked.
TEST(HttpClientTls, OptionsHandedToTheLibrary) {
    EXPECT_EQ(vc::detail::kTlsMinimumVersion, long(CURL_SSLVERSION_TLSv1_2));
    EXPECT_EQ(vc::detail::platformSslOptions(), vctest::underWine() ? long(CURLSSLOPT_NO_REVOKE) : 0L);
}

} // namespace
