// A certificate's expiry as data: the TLS libraries' two forms of a time, and the members and
// warning a row gets from it.
#include "checks.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vc::check;
using namespace std::chrono;

// A time in UTC; parts left out mean midnight.
sys_seconds at(int y, unsigned m, unsigned d, int h = 0, int min = 0, int s = 0) {
    return sys_days(year_month_day(year(y), month(m), day(d))) + hours(h) + minutes(min) + seconds(s);
}

// Text that is not a real time must give nullopt and not roll over: Feb 30 must not turn into a
// day in March, nor 24:00:00 into the next day. Of the numeric form, only the one with a blank,
// seconds and GMT is read.
TEST(CertificateExpiry, BothTlsLibrariesTimes) {
    struct Case {
        const char* text;
        std::optional<sys_seconds> time;
    } cases[] = {
        {"Dec 28 08:22:04 2026 GMT", at(2026, 12, 28, 8, 22, 4)},
        {" Jan  1 00:00:00 2030 GMT", at(2030, 1, 1)},
        {"2026-12-28 08:22:04 GMT", at(2026, 12, 28, 8, 22, 4)},
        {"Feb 30 00:00:00 2030 GMT", std::nullopt},
        {"Foo 1 00:00:00 2030 GMT", std::nullopt},
        {"Jan 1 24:00:00 2030 GMT", std::nullopt},
        {"2026-12-28 08:22 GMT", std::nullopt},
        {"2026-12-28T08:22:04Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseCertificateTime(c.text), c.time) << c.text;
}

// The cases sit on both sides of the limit. From noon on 18 December, noon on 17 January is
// exactly 30 days away and still Ok; one second less rounds down to 29 and warns. Rounding down
// also holds for the past: midnight on 1 December is 17.5 days back and gives -18.
TEST(CertificateExpiry, MembersAndAWarningWithin30Days) {
    const auto now = system_clock::time_point(at(2026, 12, 18, 12));
    struct Case {
        sys_seconds notAfter;
        const char* daysLeft;
        Status status;
        const char* words;
    } cases[] = {
        {at(2027, 6, 1), "164", Status::Ok, ""},
        {at(2027, 1, 17, 12), "30", Status::Ok, ""},
        {at(2027, 1, 17, 11, 59, 59), "29", Status::Warning, "expires in 29 days, on 2027-01-17T11:59:59Z"},
        {at(2026, 12, 18, 13), "0", Status::Warning, "expires in 0 days"},
        {at(2026, 12, 1), "-18", Status::Warning, "expired on 2026-12-01T00:00:00Z"},
    };
    for (const Case& c : cases) {
        Row row{"server.certificate", Status::Ok, "Subject: CN = s", ""};
        addExpiry(c.notAfter, now, "the server's certificate", row);
        EXPECT_EQ(row.status, c.status) << c.daysLeft;
        ASSERT_EQ(row.members.size(), 2u);
        EXPECT_EQ(row.members[0].first, "notAfter");
        EXPECT_EQ(row.members[1], (std::pair<std::string, std::string>{"daysLeft", c.daysLeft}));
        // An empty c.words is found in any text, so the Ok cases check nothing here.
        EXPECT_NE(row.found.find(c.words), std::string::npos) << row.found;
        // A fix is given exactly when the row is not Ok.
        EXPECT_EQ(row.fix.empty(), c.status == Status::Ok);
    }
    Row row{"server.certificate", Status::Ok, "x", ""};
    // Here the time is taken from the certificate's text lines, behind "Expire date:". The
    // notAfter member carries its own double quotes, while daysLeft is a bare number.
    checkCertificateExpiry({"Subject: CN = s", "Expire date: Jan  1 00:00:00 2030 GMT"}, now, row);
    EXPECT_EQ(row.members.at(0).second, "\"2030-01-01T00:00:00Z\"");
    Row none{"server.certificate", Status::Ok, "x", ""};
    // A date that cannot be read adds no members, so no made-up expiry shows up in the row.
    checkCertificateExpiry({"Subject: CN = s", "Expire date: someday"}, now, none);
    EXPECT_TRUE(none.members.empty());
}

} // namespace
