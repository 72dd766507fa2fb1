// The document reader's task against a scripted reader: what it logs, reports, prints and posts,
// and in which order.
#include "document_reader.hpp"
#include "fake_hid.hpp"
#include "log_capture.hpp"

#include <gtest/gtest.h>

#include <mutex>

namespace vc {
namespace {

using fakehid::FakeDevice;
using fakehid::FakeHid;

// Expected both from the fake reader with an empty device list and from the real search, so the
// two must give the same text.
const std::string kNotFound = "E: Find DESKO reader: no supported DESKO device found";
const std::string kOpenFailed = "E: Open DESKO reader: hidapi: failed to open device";

// Two lines of 44 characters. The document number is the first nine characters of the second line,
// AB1234567; the 1 after it is not part of the number the tests expect.
const std::vector<std::string> kPassport = {
    "P<UTOEXAMPLEFAMILYNAME<<GIVENONE<GIVENTWO<<<",
    "AB12345671UTO8506151M30010191234567890<<<<74",
};
// Three lines of 30 characters. The number XA1234567 stands at characters 6 to 14 of the first
// line, and the 9 that follows is left out.
const std::vector<std::string> kIdCard = {
    "I<NLDXA12345679123456789<<<<<<",
    "8506151F3001019NLD<<<<<<<<<<<1",
    "SAMPLE<<TEST<CASE<<<<<<<<<<<<<",
};

// One list of everything the task does to the world, in order.
class DocumentReader : public testing::Test {
protected:
    // Must not log anything itself: the log capture calls add() for its lines, and the mutex
    // cannot be locked twice by one thread.
    void add(std::string e) {
        std::lock_guard<std::mutex> guard(lock_);
        events_.push_back(std::move(e));
    }

    // Returns a copy made under the lock, so the comparison in a test needs no lock.
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> guard(lock_);
        return events_;
    }

    // Runs the task for `passes` searches, against the fake reader or the real hidapi.
    void run(int passes, bool realHidapi = false) {
        DocumentReaderDeps deps;
        // With hid left unset the task uses the real hidapi.
        if (!realHidapi) deps.hid = &hid;
        // Records the length and returns at once, so a test of several 5000 ms pauses takes no
        // real time.
        deps.pause = [this](std::chrono::milliseconds d) { add("pause " + std::to_string(d.count())); };
        // Pauses inside the reading are neither waited for nor recorded, so the expected lists
        // hold just the task's own pauses.
        deps.reading.pause = [](std::chrono::milliseconds) {};
        // Output of the reading and of the task gets the same "stdout" mark, so one list shows how
        // the two interleave.
        deps.reading.writeStdout = [this](const std::string& s) { add("stdout " + s); };
        deps.reportStatus = [this](const std::string& s) { add("status " + s); };
        deps.post = [this](const desko::IcaoDocument& d) { add("post " + d.icaoType + "|" + d.number); };
        deps.writeStdout = [this](const std::string& s) { add("stdout " + s); };
        int left = passes;
        // Asked once per search. With passes = 3 it answers true for 3, 2 and 1, then false at 0,
        // which ends the task.
        deps.keepRunning = [&left] { return left-- > 0; };
        documentReaderRun(deps);
    }

    // A reader that delivers the documents and is then unplugged.
    std::shared_ptr<FakeDevice> reader(const std::vector<std::vector<std::string>>& documents) {
        auto d = std::make_shared<FakeDevice>();
        for (const auto& lines : documents) {
            auto steps = fakehid::document(lines);
            d->script.insert(d->script.end(), steps.begin(), steps.end());
        }
        // The failing read ends the reading; the task then reports status ERROR and logs the
        // disconnect.
        d->script.push_back(fakehid::fail("Input/output error"));
        return d;
    }

    FakeHid hid;
    const std::vector<desko::DeviceInfo> attached = {fakehid::info("reader", 1)};
    const std::vector<desko::DeviceInfo> absent = {};

private:
    std::mutex lock_;
    std::vector<std::string> events_;
    // Declared last on purpose: it is created after the mutex and the list that its callback uses,
    // and destroyed before them.
    vctest::CaptureLog log_{[this](const std::string& line) { add(line); }};
};

// Eight searches: three find nothing, two fail to open, one connects, and the last two have no
// entry left in enumerations and find nothing. The five failures before the connection are one run
// with one log line. A successful connection ends the run, so the search after the loss is logged
// again. After a loss the pause is 1000 ms, not 5000.
TEST_F(DocumentReader, LogsOnlyTheFirstFailureOfARunAndReportsConnectAndLoss) {
    hid.enumerations = {absent, absent, absent, attached, attached, attached};
    hid.opens = {false, false, true};
    auto device = reader({kIdCard, kPassport});
    hid.pending = {device};
    run(8);

    EXPECT_EQ(events(), (std::vector<std::string>{
                            kNotFound, "pause 5000", "pause 5000", "pause 5000", // no reader
                            "pause 5000", "pause 5000",                          // open fails, same run
                            "I: Reader connected", "status OK",
                            "stdout ReadOK XA1234567\n", "post I|XA1234567",
                            "stdout ReadOK AB1234567\n", "post P|AB1234567",
                            "status ERROR", "I: Reader disconnected", "pause 1000",
                            kNotFound, "pause 5000", "pause 5000", // a new run logs again
                        }));
    EXPECT_EQ(device->closes, 1);
    // The device must not be closed while a read on it is still in progress.
    EXPECT_FALSE(device->closedDuringRead);
}

// Here the open failure comes first and silences the failed searches after it, the reverse of the
// order in the test above.
TEST_F(DocumentReader, SearchAndOpenShareTheLogOnceFlag) {
    hid.enumerations = {attached, absent, attached, absent};
    hid.opens = {false, false};
    run(4);
    EXPECT_EQ(events(), (std::vector<std::string>{kOpenFailed, "pause 5000", "pause 5000", "pause 5000",
                                                  "pause 5000"}));
}

// A reader that opens but refuses the start command counts as connected: that ends the run of
// failures, so both start failures are logged and so is the next failed search. No status ERROR
// and no disconnect line follow.
TEST_F(DocumentReader, ReadingThatDoesNotStartIsLoggedEachTimeAndKeepsStatusOk) {
    hid.enumerations = {absent, attached, attached, absent, absent};
    for (int k = 0; k < 2; ++k) {
        auto d = std::make_shared<FakeDevice>();
        // Returning true makes the write fail with the text put in error.
        d->failWrite = [](std::size_t, std::string& error) {
            error = "write refused";
            return true;
        };
        hid.pending.push_back(d);
    }
    run(5);
    const std::string startFailed = "E: Start reading DESKO reader: hidapi: write refused";
    EXPECT_EQ(events(), (std::vector<std::string>{
                            kNotFound, "pause 5000",
                            "I: Reader connected", "status OK", startFailed, "pause 5000",
                            "I: Reader connected", "status OK", startFailed, "pause 5000",
                            kNotFound, "pause 5000", "pause 5000",
                        }));
    // The device is closed once even though its reading never started.
    for (const auto& d : hid.opened) EXPECT_EQ(d->closes, 1);
}

TEST_F(DocumentReader, UnrecognisedAndEmptyDocumentsArePrintedAndPostedToo) {
    hid.present = attached;
    auto d = std::make_shared<FakeDevice>();
    d->script.push_back(fakehid::report(fakehid::payload("\r\x03\x1d")));   // end with no document
    auto steps = fakehid::document({"ID<UTO", "TOO SHORT"});                 // no layout
    d->script.insert(d->script.end(), steps.begin(), steps.end());
    // Four stray bytes before the start mark give four "Skipping data" lines, one per byte. The
    // document itself is split over two reports and has to be joined: 22 characters here and 8 in
    // the next make one line of 30.
    d->script.push_back(fakehid::report(fakehid::payload("JUNK\x1c\x02" "D1UTOAB1234567<<<<<<<<")));
    d->script.push_back(fakehid::report(fakehid::payload("<<<<<<<<\r\x03\x1d")));
    d->script.push_back(fakehid::fail("gone"));
    hid.pending = {d};
    run(1);
    const std::string skipping = "stdout DESKO reader error: Skipping data before start of document\n";
    EXPECT_EQ(events(), (std::vector<std::string>{
                            "I: Reader connected", "status OK",
                            "stdout ReadOK \n", "post |",
                            "stdout ReadOK \n", "post I|",
                            skipping, skipping, skipping, skipping,
                            "stdout ReadOK AB1234567\n", "post D|AB1234567",
                            "status ERROR", "I: Reader disconnected", "pause 1000",
                        }));
}

// No reader is attached to the test machines (and under Wine hidapi cannot start at all): the
// real search fails, is logged once, and the task goes on searching.
TEST_F(DocumentReader, WithoutAReaderTheRealSearchIsLoggedOnce) {
    // Passing true leaves the fake out; the pauses are still replaced, so three searches finish
    // without waiting.
    run(3, true);
    EXPECT_EQ(events(), (std::vector<std::string>{kNotFound, "pause 5000", "pause 5000", "pause 5000"}));
}

} // namespace
} // namespace vc
