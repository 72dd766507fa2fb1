/*
 * Reports in one row how the configured client certificate stands with the disk, the calendar and
 * the server. checkClientCertificate gathers the findings: it reads the certificate, then makes a
 * TLS probe if the endpoint and the certificate allow one. clientCertificateRow does no I/O of its
 * own and turns those findings into a status, a text and a fix. What the server said counts only
 * when `probed` is set, so a new finding that comes from the probe must be set together with that
 * flag.
 */
#include "checks.hpp"

#include "client_certificate.hpp"
#include "endpoint.hpp"
#include "http.hpp"

#include <chrono>

namespace vc::check {

namespace {

constexpr const char* kRowId = "server.clientCertificate";

} // namespace

Row clientCertificateRow(const ClientCertificateFindings& f) {
    Row row{kRowId, Status::Ok, "", ""};
    // An empty text doubles as "the server refused nothing", which is what the test near the end
    // relies on. A handshake failure takes precedence over a refusal after the handshake when both
    // are set.
    const std::string server = !f.probed ? ""
                               : f.handshakeFailure ? "the server refused the TLS handshake: " + f.handshakeFailure.message()
                               : f.refusedAfterHandshake ? "the server refused the certificate after the handshake: " +
                                                              f.refusedAfterHandshake.message()
                                                         : "";
    if (!f.configured) {
        row.found = "none: clientCertificate is empty";
        // `requested` has three states. Unset counts as "not asked" here, so without a certificate
        // the row becomes an error on an unset value only if the server also refused the
        // connection, and then the refusal is the text shown.
        if (f.probed && (f.requested.value_or(false) || f.handshakeFailure || f.refusedAfterHandshake))
            addFinding(row, Status::Error,
                   f.requested.value_or(false) ? "the server asks for a client certificate" : server,
                   "enrol this desk's certificate and name it in clientCertificate (see operations.md, client "
                   "certificates)");
        else if (f.probed && f.requested.has_value())
            row.found += "; the server asks for none";
        return row;
    }
    // Has to return before the dates are used: after a read error the details hold no subject and
    // no end date.
    if (f.readError) {
        addFinding(row, Status::Error, f.readError.message(), "correct clientCertificate and clientKey");
        return row;
    }
    addExpiryMembers(f.details.notAfter, f.daysLeft, row);
    // Assigns `found` outright, so it must stay ahead of the lines below that append to it.
    row.found = "subject " + f.details.subject + "; issuer " + f.details.issuer + "; notAfter " +
                certificateTimeText(f.details.notAfter) + " (" + jsonNumber(f.daysLeft) + " days left)";
    // Both conditions are needed: a certificate can fail its check with days still left, and then
    // the message of the check is shown instead of the expiry text. The warning for a near expiry
    // is an else branch, so an expired certificate does not get both.
    if (f.daysLeft < 0 || f.expiredOrEarly)
        addFinding(row, Status::Error, f.daysLeft < 0 ? "it has expired: the service posts nothing"
                                                  : f.expiredOrEarly.message(),
               "install the renewed certificate and name it in clientCertificate");
    else if (f.daysLeft < kCertificateWarningDays)
        addFinding(row, Status::Warning, "it expires within " + jsonNumber(kCertificateWarningDays) + " days",
               "renew it now: the service stops posting when it expires");
    // Independent of the dates: an exposed key is reported beside an expiry finding, not instead
    // of it.
    if (!f.details.keyExposure.empty())
        addFinding(row, Status::Warning, "the key file clientKey can be read by others than its owner (" +
                                         f.details.keyExposure + ")",
               "chmod 600 " + f.key + " and make the service's user its owner (chown valdorin-client " + f.key + ")");
    if (!f.probed) {
        if (!f.notProbedWhy.empty()) row.found += "; " + f.notProbedWhy;
        return row;
    }
    if (!server.empty()) {
        addFinding(row, Status::Error, server,
               "ask the server's administrator whether it trusts this certificate's issuer and has enrolled the desk");
    } else if (!f.requested.has_value()) {
        row.found += "; the TLS handshake with it succeeded (whether the server asked for it is not told on "
                     "this platform)";
    } else if (*f.requested) {
        row.found += "; the server asked for it and accepted it";
    } else {
        row.found += "; the server did not ask for it";
    }
    return row;
}

void checkClientCertificate(const ConfigFindings& config, std::vector<Row>& rows) {
    // One row is pushed on this path too, so the report has the row whether or not the
    // configuration could be read.
    if (!config.loaded)
        return rows.push_back({kRowId, Status::Skipped, "not tried: the configuration file cannot be read", ""});
    ClientCertificateFindings f;
    f.key = config.conf.clientKey;
    const ClientCertificate certificate(config.conf.clientCertificate, config.conf.clientKey);
    f.configured = certificate.configured();
    if (f.configured) {
        Error err = certificate.check();
        f.details = certificate.details();
        // check() fails both for files that cannot be read and for dates that are out of range.
        // Details still empty, with no subject and the end date at the epoch, mean that nothing
        // was read; otherwise the certificate is known and the error is about its validity.
        if (err && f.details.subject.empty() && f.details.notAfter == std::chrono::sys_seconds{}) f.readError = err;
        else f.expiredOrEarly = err;
        // After a read error this counts from the epoch and means nothing; clientCertificateRow
        // returns before it uses the number.
        f.daysLeft = daysLeft(f.details.notAfter, std::chrono::system_clock::now());
    }
    // checkConfiguration leaves the endpoint empty when serverURL is missing or unusable, hence
    // the test before the scheme is asked for.
    const bool tls = !config.endpoint.empty() && endpointScheme(config.endpoint) == EndpointScheme::Tls;
    if (!tls) {
        f.notProbedWhy = config.endpoint.empty() ? "not presented: there is no usable serverURL"
                                                 : "not presented: serverURL is http:// (no TLS)";
    } else if (!f.readError && !f.expiredOrEarly) {
        // Also runs with no certificate configured, to learn whether the server asks for one. An
        // unreadable or invalid certificate is not presented, and its own error already explains
        // the row.
        const HttpProbeResult probe = httpProbe(serverProbeRequest(config, true));
        // Both outcomes mean that the connection got as far as TLS, so the server's answer about
        // the certificate can be judged. A failure at another step says nothing about it.
        if (probe.failedStep == HttpProbeResult::Step::None || probe.failedStep == HttpProbeResult::Step::Tls) {
            f.probed = true;
            f.requested = probe.certificateRequested;
            if (probe.failedStep == HttpProbeResult::Step::Tls) f.handshakeFailure = probe.failure;
            f.refusedAfterHandshake = probe.refusedAfterHandshake;
        } else {
            f.notProbedWhy = "not presented: the server cannot be reached (see server.connect)";
        }
    }
    rows.push_back(clientCertificateRow(f));
}

} // namespace vc::check
