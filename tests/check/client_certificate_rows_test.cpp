// The client certificate's row: what it says for each finding, its status by the days left,
// the key file's mode and the server's answer.
#include "checks.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vc::check {
namespace {

using namespace std::chrono;

// The good case that the tests start from: a configured certificate that the server asked for,
// with no failure set. days is set apart from notAfter, so a case can pick its days left without a
// clock, and the two need not agree.
ClientCertificateFindings usable(long days) {
    ClientCertificateFindings f;
    f.configured = true;
    f.key = "/etc/valdorin-client/desk.key";
    f.details.subject = "CN=desk-1";
    f.details.issuer = "CN=Desks CA";
    f.details.notAfter = sys_days{year{2027} / 3 / 4};
    f.daysLeft = days;
    f.probed = true;
    f.requested = true;
    return f;
}

// Each case starts from empty findings or from usable() and then changes the few fields it is
// about through cases.back(), so the change must directly follow its push_back.
TEST(ClientCertificateRow, StatusAndWordsByFinding) {
    struct Case {
        const char* name;
        ClientCertificateFindings findings;
        Status status;
        std::string found; // a part of the found text
        std::string fix;   // a part of the fix; empty: no fix
    };
    std::vector<Case> cases;
    // With no certificate configured the server's answer alone decides: Ok when it asks for none,
    // an error when it asks for one.
    cases.push_back({"none, server asks for none", {}, Status::Ok, "none: clientCertificate is empty", ""});
    cases.back().findings.probed = true;
    cases.back().findings.requested = false;
    cases.push_back({"none, server asks", {}, Status::Error, "the server asks for a client certificate",
                     "enrol this desk's certificate"});
    cases.back().findings.probed = true;
    cases.back().findings.requested = true;
    cases.push_back({"accepted", usable(200), Status::Ok,
                     "subject CN=desk-1; issuer CN=Desks CA; notAfter 2027-03-04 00:00:00 UTC (200 days left); "
                     "the server asked for it and accepted it",
                     ""});
    // The limit is the one of the server certificate's row: 29 days warn, 30 do not. An expired
    // client certificate is an error, though, where an expired server certificate only warns.
    cases.push_back({"within 30 days", usable(29), Status::Warning, "(29 days left)", "renew it now"});
    cases.push_back({"30 days", usable(30), Status::Ok, "(30 days left)", ""});
    cases.push_back({"expired", usable(-2), Status::Error, "(-2 days left)", "install the renewed certificate"});
    // An exposed key lowers the row to a warning even though the server accepted the certificate.
    // The fix must name the key file set in usable().
    cases.push_back({"key readable by others", usable(200), Status::Warning, "mode 0644",
                     "chmod 600 /etc/valdorin-client/desk.key"});
    cases.back().findings.details.keyExposure = "mode 0644: every user of this machine may read it";
    // A refusal can come at two moments, each with its own field: after a handshake that seemed to
    // succeed, or as a failure of the handshake itself. Both are errors, but the words must tell
    // them apart.
    cases.push_back({"refused after the handshake", usable(200), Status::Error,
                     "the server refused the certificate after the handshake: unknown ca", "ask the server's administrator"});
    cases.back().findings.refusedAfterHandshake = Error("unknown ca");
    cases.push_back({"handshake refused", usable(200), Status::Error, "the server refused the TLS handshake: bad certificate",
                     "ask the server's administrator"});
    cases.back().findings.handshakeFailure = Error("bad certificate");
    // requested has three states. Reset means that it is unknown whether the server asked, which
    // must not read like the plain false of the next case; neither lowers the status.
    cases.push_back({"not told", usable(200), Status::Ok, "whether the server asked for it is not told", ""});
    cases.back().findings.requested.reset();
    cases.push_back({"not asked", usable(200), Status::Ok, "the server did not ask for it", ""});
    cases.back().findings.requested = false;
    // When the file cannot be read, the row shows the read error's own text as what was found.
    cases.push_back({"cannot be read", {}, Status::Error, "clientCertificate x: cannot read the file", "correct clientCertificate"});
    cases.back().findings.configured = true;
    cases.back().findings.readError = Error("clientCertificate x: cannot read the file");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Row row = clientCertificateRow(c.findings);
        EXPECT_EQ(row.id, "server.clientCertificate");
        EXPECT_EQ(row.status, c.status);
        EXPECT_NE(row.found.find(c.found), std::string::npos) << row.found;
        // An empty fix is compared exactly, because a search for an empty text would succeed on
        // any fix.
        if (c.fix.empty()) EXPECT_EQ(row.fix, "");
        else EXPECT_NE(row.fix.find(c.fix), std::string::npos) << row.fix;
    }
    // The certificate's dates as members, named as the server certificate's row names them.
    Row row = clientCertificateRow(usable(200));
    using Members = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(row.members, (Members{{"notAfter", "\"2027-03-04T00:00:00Z\""}, {"daysLeft", "200"}}));
    // Without a certificate there are no dates to give, so the row has no members.
    EXPECT_TRUE(clientCertificateRow({}).members.empty());
}

// Part days are rounded down, not toward zero: 30 days and 1 hour give 30, 1 hour before the end
// gives 0, and 1 hour after it gives -1. Cutting toward zero would give 0 for a certificate that
// has already expired.
TEST(ClientCertificateRow, DaysLeftRoundDown) {
    const sys_seconds notAfter = sys_days{year{2027} / 3 / 4};
    EXPECT_EQ(daysLeft(notAfter, system_clock::time_point(notAfter - hours(24 * 30 + 1))), 30);
    EXPECT_EQ(daysLeft(notAfter, system_clock::time_point(notAfter - hours(1))), 0);
    EXPECT_EQ(daysLeft(notAfter, system_clock::time_point(notAfter + hours(1))), -1);
}

} // namespace
} // namespace vc::check
