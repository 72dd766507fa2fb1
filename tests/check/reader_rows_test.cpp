// The document-reader row over a fake HID library: which interface it takes, that it closes
// it, and what it says when none is found or it cannot be opened.
#include "checks.hpp"
#include "desko.hpp"
#include "fake_hid.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vc::check;

// An interface with the reader's vendor and product ids, so that only the usage tells one from
// another. The usage is also put into the path, which lets the test see which interface was
// opened.
desko::DeviceInfo readerInterface(std::uint16_t usage) {
    desko::DeviceInfo info;
    info.path = "reader-path-" + std::to_string(usage);
    info.vendorId = desko::kVendorId;
    info.productId = desko::kProductId;
    info.usage = usage;
    info.product = "Reader";
    info.serialNumber = "S1";
    return info;
}

// The reader can show several interfaces with the same ids, and the row must take the one with
// usage 1. One with usage 6 alone counts as no reader. Whether [desko] is enabled turns the result
// around: a missing reader warns only when it is enabled, an attached one only when it is not.
TEST(ReaderRow, TakesTheServicesInterfaceAndClosesIt) {
    struct Case {
        const char* what;
        bool enabled;
        std::vector<desko::DeviceInfo> present;
        bool opens;
        Status status;
        const char* found;
    } cases[] = {
        {"none attached, enabled", true, {}, true, Status::Warning, "no document reader attached"},
        {"none attached, not enabled", false, {}, true, Status::Ok, "[desko] is not enabled"},
        {"only a keyboard interface", true, {readerInterface(6)}, true, Status::Warning, "no document reader"},
        {"attached", true, {readerInterface(6), readerInterface(1)}, true, Status::Ok, "opened and closed"},
        {"attached, not enabled", false, {readerInterface(1)}, true, Status::Warning, "not enabled"},
        {"cannot be opened", true, {readerInterface(1)}, false, Status::Error, "cannot be opened"},
    };
    for (const Case& c : cases) {
        // A fresh fake for each case, so that opened paths and close counts do not carry over.
        fakehid::FakeHid hid;
        hid.present = c.present;
        hid.opens = {c.opens};
        ConfigFindings config;
        config.conf.desko.enabled = c.enabled;
        std::vector<Row> rows;
        checkReader(config, hid, rows);
        // Stops before rows[0] is read if there is no row.
        ASSERT_EQ(rows.size(), 1u) << c.what;
        EXPECT_EQ(rows[0].id, "reader");
        EXPECT_EQ(rows[0].status, c.status) << c.what << ": " << rows[0].found;
        EXPECT_NE(rows[0].found.find(c.found), std::string::npos) << c.what << ": " << rows[0].found;
        // Where an interface was opened, it must be the one with usage 1, even when the keyboard
        // interface comes first in the list, and it must be closed exactly once.
        if (!hid.opened.empty()) {
            EXPECT_EQ(hid.openedPaths, std::vector<std::string>{"reader-path-1"}) << c.what;
            EXPECT_EQ(hid.opened[0]->closes, 1) << c.what;
        }
    }
}

} // namespace
