/*
 * Holds the result of one certificate read and decides before each post whether it still serves.
 * Each read stores its stamp, error, details and credentials together in read_. The constructor
 * fills it, and check() replaces it when the stamp differs, then judges the dates against the
 * clock. The accessors return the last result without looking at the files, so call check() first.
 * One lock guards read_.
 */
#include "client_certificate.hpp"

#include <charconv>
#include <utility>

namespace vc {

namespace {

// Pads with zeros on the left up to width: 7 with width 2 gives "07". A longer value is kept
// whole.
void appendDigits(std::string& out, long value, int width) {
    char digits[16];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    for (int i = int(end - digits); i < width; ++i) out += '0';
    out.append(digits, ec == std::errc() ? end : digits);
}

} // namespace

std::string certificateTimeText(std::chrono::sys_seconds time) {
    using namespace std::chrono;
    const sys_days day = floor<days>(time);
    const year_month_day date(day);
    // floor keeps the remainder from 0 up to a day, also before 1970, so no clock field is
    // negative.
    const hh_mm_ss<seconds> clock(time - day);
    std::string out;
    appendDigits(out, int(date.year()), 4);
    out += '-';
    appendDigits(out, long(unsigned(date.month())), 2);
    out += '-';
    appendDigits(out, long(unsigned(date.day())), 2);
    out += ' ';
    appendDigits(out, long(clock.hours().count()), 2);
    out += ':';
    appendDigits(out, long(clock.minutes().count()), 2);
    out += ':';
    appendDigits(out, long(clock.seconds().count()), 2);
    return out + " UTC";
}

ClientCertificate::ClientCertificate(std::string certificate, std::string key, ClientCertificateDeps deps)
    : certificate_(std::move(certificate)), key_(std::move(key)), deps_(std::move(deps)) {
    if (configured()) read_ = readNow();
}

ClientCertificate::Read ClientCertificate::readNow() const {
    Read read;
    // Taken before the files are read: if they are replaced during the read, the next check() sees
    // another stamp and reads again. Taken afterwards, it would hide the change.
    read.stamp = deps_.stamp(certificate_, key_);
    if (certificate_.empty()) {
        read.error = Error("clientKey " + key_ + " is set, but clientCertificate is empty: give the certificate "
                           "that belongs to this key in clientCertificate, or remove clientKey");
        return read;
    }
    read.error = deps_.read(certificate_, key_, read.details, read.credentials);
    // A read can fail after filling some fields; clearing them keeps half a result from the
    // accessors.
    if (read.error) {
        read.details = {};
        read.credentials.reset();
    }
    return read;
}

Error ClientCertificate::check() const {
    if (!configured()) return {};
    std::lock_guard guard(lock_);
    // The files are read again only when they changed: a post costs the platform's look at
    // their identity and times, not a parse.
    if (deps_.stamp(certificate_, key_) != read_.stamp) read_ = readNow();
    // A failed read is kept too, and is returned again until the stamp changes.
    if (read_.error) return read_.error;
    const auto now = std::chrono::floor<std::chrono::seconds>(deps_.now());
    // The second named by notAfter already counts as expired, while the one named by notBefore is
    // valid.
    if (now >= read_.details.notAfter)
        return Error("clientCertificate " + certificate_ + ": the certificate expired on " +
                     certificateTimeText(read_.details.notAfter) +
                     "; install the renewed certificate and name it in clientCertificate");
    if (now < read_.details.notBefore)
        return Error("clientCertificate " + certificate_ + ": the certificate is not valid before " +
                     certificateTimeText(read_.details.notBefore) + " (check this machine's clock)");
    return {};
}

// The caller shares ownership, so a handshake can keep using these credentials while a later
// check() puts others in their place.
std::shared_ptr<const ClientCredentials> ClientCertificate::credentials() const {
    std::lock_guard guard(lock_);
    return read_.credentials;
}

ClientCertificateDetails ClientCertificate::details() const {
    std::lock_guard guard(lock_);
    return read_.details;
}

} // namespace vc
