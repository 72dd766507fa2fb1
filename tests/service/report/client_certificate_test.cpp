// The desk's own certificate: read once and again only when its files change, its validity
// compared with the clock before every post; and against servers on 127.0.0.1 that require a
// certificate signed by the recorder's throwaway CA: every kind of message arrives with it, and
// each problem stops the posts with an error that names the setting and the file.
#include "client_certificate.hpp"
#include "posting.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace std::chrono;
using namespace vctest;

const char kWineStoreSkip[] =
    "the Windows build takes its certificate from the machine store (LocalMachine\\My\\<thumbprint>), "
    "not from PEM files; what it hands the library is checked in HttpClientTls";

// The reads, the files' stamp and the clock as seams: what check() reads, and when.
TEST(ClientCertificate, ReadOnceAgainWhenTheFilesChangeAndCheckedAgainstTheClock) {
    int reads = 0;
    std::string stamp = "one";
    sys_seconds now = sys_days{year{2026} / 6 / 1};
    vc::ClientCertificateDeps deps;
    deps.read = [&](const std::string&, const std::string&, vc::ClientCertificateDetails& d,
                    std::shared_ptr<const vc::ClientCredentials>&) {
        ++reads;
        d.subject = "CN=desk-1";
        d.notBefore = sys_days{year{2026} / 1 / 1};
        d.notAfter = sys_days{year{2027} / 1 / 1};
        return vc::Error();
    };
    deps.stamp = [&](const std::string&, const std::string&) { return stamp; };
    deps.now = [&] { return system_clock::time_point(now); };
    vc::ClientCertificate certificate("desk.pem", "desk.key", deps);
    EXPECT_EQ(reads, 1);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(certificate.check());
    EXPECT_EQ(reads, 1) << "read again although nothing changed";
    stamp = "two";
    EXPECT_FALSE(certificate.check());
    EXPECT_EQ(reads, 2) << "a renewed file was not read again";

    now = sys_days{year{2027} / 1 / 1};
    vc::Error expired = certificate.check();
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired.message(), "clientCertificate desk.pem: the certificate expired on 2027-01-01 00:00:00 UTC; "
                                 "install the renewed certificate and name it in clientCertificate");
    now = sys_days{year{2025} / 12 / 31};
    vc::Error early = certificate.check();
    ASSERT_TRUE(early);
    EXPECT_NE(early.message().find("not valid before 2026-01-01 00:00:00 UTC"), std::string::npos);
    EXPECT_EQ(reads, 2);

    EXPECT_FALSE(vc::ClientCertificate().check());
    vc::Error keyAlone = vc::ClientCertificate("", "desk.key", deps).check();
    ASSERT_TRUE(keyAlone);
    EXPECT_EQ(keyAlone.message().rfind("clientKey desk.key is set, but clientCertificate is empty", 0), 0u);
}

class ClientCertificatePosting : public Posting {
protected:
    void SetUp() override {
        Posting::SetUp();
        checkCertificate = false; // the server's own certificate is the recorder's self-signed one
    }

    vc::Reporter reporterWith(const std::string& certificate, const std::string& key) const {
        return vc::Reporter(endpoint, checkCertificate, vc::kUserAgent,
                            std::make_shared<const vc::ClientCertificate>(certificate, key));
    }
};

// With the desk's certificate every kind of message arrives and the server sees it, at servers
// that require it (TLS 1.3 and TLS 1.2) and at one that asks for none.
TEST_F(ClientCertificatePosting, EveryKindArrivesWithTheCertificate) {
    if (underWine()) GTEST_SKIP() << kWineStoreSkip;
    const struct {
        const char* name;
        int port;
        const char* client; // the common name the server saw
    } servers[] = {{"requires, TLS 1.3", rec.mtlsPort, "desk-1"},
                   {"requires, TLS 1.2", rec.mtls12Port, "desk-1"},
                   {"asks for none", rec.httpsPort, ""}};
    for (const auto& server : servers) {
        for (const MessageKind& kind : kMessageKinds) {
            SCOPED_TRACE(std::string(server.name) + ", " + kind.name);
            std::string id = uniqueClientId("ok");
            endpoint = rec.endpoint(Recorder::httpsBase(server.port), id);
            kind.send(reporterWith(rec.clientFile("desk.pem"), rec.clientFile("desk.key")));
            auto got = rec.requests(id);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].client, server.client);
            EXPECT_EQ(got[0].body(), kind.body);
        }
    }
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

// Each problem stops every post with one line naming the setting and the file; the server
// receives nothing. Without the setting the server itself refuses the handshake.
TEST_F(ClientCertificatePosting, EachProblemIsLoggedAndNothingArrives) {
    if (underWine()) GTEST_SKIP() << kWineStoreSkip;
    const std::string missing = rec.clientFile("missing.pem");
    const struct {
        const char* name;
        std::string certificate, key;
        std::string line; // the start of the line logged for a document
        const char* more; // a further part of it
    } cases[] = {
        {"no certificate", "", "", "E: API call error: ",
         "(the server asked for a client certificate, and clientCertificate gives none)"},
        {"the key of another certificate", rec.clientFile("desk.pem"), rec.clientFile("other.key"),
         "E: API call error: clientKey " + rec.clientFile("other.key") +
             ": the key does not belong to the certificate in clientCertificate " + rec.clientFile("desk.pem"),
         ""},
        {"an unreadable file", missing, rec.clientFile("desk.key"),
         "E: API call error: clientCertificate " + missing + ": cannot read the file (", "No such file"},
        {"an expired certificate", rec.clientFile("expired.pem"), rec.clientFile("expired.key"),
         "E: API call error: clientCertificate " + rec.clientFile("expired.pem") +
             ": the certificate expired on 2020-01-02 00:00:00 UTC",
         ""},
        {"no key", rec.clientFile("desk.pem"), "", "E: API call error: clientKey is empty: clientCertificate ", ""},
    };
    for (int port : {rec.mtlsPort, rec.mtls12Port}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (port == rec.mtlsPort ? ", TLS 1.3" : ", TLS 1.2"));
            CaptureLog local;
            std::string id = uniqueClientId("ok");
            endpoint = rec.endpoint(Recorder::httpsBase(port), id);
            reporterWith(c.certificate, c.key).sendDocument(exampleDocumentA());
            auto lines = local.lines();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
            EXPECT_NE(lines[0].find(c.more), std::string::npos) << lines[0];
            EXPECT_TRUE(rec.requests(id).empty()) << "the server received the message";
        }
    }
}

} // namespace
