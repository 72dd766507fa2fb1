// A certificate's expiry as data: its notAfter and the days left, and a warning close to it.
#include "checks.hpp"

#include "json.hpp"

#include <array>
#include <charconv>

namespace vc::check {

namespace {

// True only when the whole text is one number: "12x" fails although from_chars has by then stored
// 12, so out counts only after a true result. An empty text fails as well.
bool number(std::string_view text, int& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// The words of a text split at blanks (several blanks are one gap).
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t start = text.find_first_not_of(' ', pos);
        if (start == std::string_view::npos) break;
        // The last word has no blank after it; find then returns npos, the largest value, and min
        // turns that into the end of the text.
        std::size_t end = std::min(text.find(' ', start), text.size());
        out.push_back(text.substr(start, end - start));
        pos = end;
    }
    return out;
}

std::optional<std::chrono::sys_seconds> makeTime(int year, int month, int day, std::string_view clock) {
    int h = 0, m = 0, sec = 0;
    // The length is tested first, which keeps the indexing that follows in bounds. A second of 60
    // is let through for leap seconds and, when added below, lands on the next minute.
    if (clock.size() != 8 || clock[2] != ':' || clock[5] != ':' || !number(clock.substr(0, 2), h) ||
        !number(clock.substr(3, 2), m) || !number(clock.substr(6, 2), sec) || h > 23 || m > 59 || sec > 60)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month)),
                                           std::chrono::day(unsigned(day))};
    // Refuses days the calendar does not have, such as 30 February.
    if (!date.ok()) return std::nullopt;
    return std::chrono::sys_days(date) + std::chrono::hours(h) + std::chrono::minutes(m) + std::chrono::seconds(sec);
}

} // namespace

// Splitting into words makes the padding of one-digit days harmless: "Dec  8" with two blanks
// still gives five words in all. The number of words then picks the form, and both forms must end
// in GMT.
std::optional<std::chrono::sys_seconds> parseCertificateTime(std::string_view text) {
    const std::vector<std::string_view> w = words(text);
    // OpenSSL: "Dec 28 08:22:04 2026 GMT".
    static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (w.size() == 5 && w[4] == "GMT") {
        int day = 0, year = 0;
        // The index counts from 0 and months from 1, so "Dec" at index 11 becomes month 12.
        for (std::size_t i = 0; i < kMonths.size(); ++i)
            if (w[0] == kMonths[i] && number(w[1], day) && number(w[3], year))
                return makeTime(year, int(i) + 1, day, w[2]);
        return std::nullopt;
    }
    // The TLS library's own certificate reader (Schannel builds): "2026-12-28 08:22:04 GMT".
    if (w.size() == 3 && w[2] == "GMT" && w[0].size() == 10 && w[0][4] == '-' && w[0][7] == '-') {
        int year = 0, month = 0, day = 0;
        if (number(w[0].substr(0, 4), year) && number(w[0].substr(5, 2), month) && number(w[0].substr(8, 2), day))
            return makeTime(year, month, day, w[1]);
    }
    return std::nullopt;
}

long daysLeft(std::chrono::sys_seconds notAfter, std::chrono::system_clock::time_point now) {
    // Floor, not truncation, keeps the sign meaningful: 36 hours left give 1, but one hour past
    // the end gives -1, where truncating would give 0 and the certificate would not count as
    // expired.
    return long(std::chrono::floor<std::chrono::days>(notAfter - std::chrono::floor<std::chrono::seconds>(now)).count());
}

// The stamp is JSON text with its quotes, stored as it is in the member; a caller that wants it
// for people has to strip them, as addExpiry does.
std::string addExpiryMembers(std::chrono::sys_seconds notAfter, long days, Row& row) {
    std::string stamp;
    json::appendTimestamp(stamp, std::chrono::time_point_cast<std::chrono::nanoseconds>(notAfter));
    row.members.push_back({"notAfter", stamp});
    row.members.push_back({"daysLeft", jsonNumber(days)});
    return stamp;
}

void addExpiry(std::chrono::sys_seconds notAfter, std::chrono::system_clock::time_point now, const std::string& what,
               Row& row) {
    const long days = daysLeft(notAfter, now);
    const std::string stamp = addExpiryMembers(notAfter, days, row);
    // Drops the first and last character, the quotes; the size test keeps the subtraction from
    // wrapping around.
    const std::string date = stamp.size() >= 2 ? stamp.substr(1, stamp.size() - 2) : stamp;
    // Expired is tested first, since negative days are also below the limit. With a limit of 30,
    // 29 days warn and 30 do not; 0 days reads as "expires in 0 days".
    if (days < 0)
        addFinding(row, Status::Warning, what + " expired on " + date,
                   "renew " + what + " now: a checked connection refuses it");
    else if (days < kCertificateWarningDays)
        addFinding(row, Status::Warning,
                   what + " expires in " + jsonNumber(days) + (days == 1 ? " day" : " days") + ", on " + date,
                   "renew " + what + " before " + date + ": then a checked connection refuses it");
}

void checkCertificateExpiry(const std::vector<std::string>& fields, std::chrono::system_clock::time_point now,
                            Row& row) {
    // The first "Expire date:" field decides: the loop ends there even when its time cannot be
    // parsed, and the row then stays as it was.
    for (const std::string& f : fields) {
        if (!f.starts_with("Expire date:")) continue;
        // 12 is the length of "Expire date:"; a blank after the colon does no harm, because the
        // split into words skips it.
        if (auto notAfter = parseCertificateTime(std::string_view(f).substr(12)))
            addExpiry(*notAfter, now, "the server's certificate", row);
        return;
    }
}

} // namespace vc::check
