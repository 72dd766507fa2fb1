// The serial rows over a stand-in port opener: each port is put back as found and closed, and a
// port whose open does not end holds the check no longer than the limit; what that open does
// later neither changes a row nor stays open. And the USB ids as the rows print them.
#include "checks.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

using namespace vc;
using namespace vc::check;

// What happened to the ports the stand-in opened, shared with the probes' threads.
struct Journal {
    // Guards both the events and the release flag; the probes' threads and the test touch them at
    // the same time.
    std::mutex lock;
    // Serves two kinds of waiters, a blocked open waiting for the release and a test waiting for
    // an event, so each change wakes all of them and each checks its own condition.
    std::condition_variable changed;
    std::vector<std::string> events;
    bool release = false; // lets a blocked open go on

    void add(std::string e) {
        std::lock_guard<std::mutex> g(lock);
        events.push_back(std::move(e));
        changed.notify_all();
    }
    // Returns whether the event was recorded within ten seconds. The condition is tested before
    // the first wait, so an event that came earlier is not missed, and a lost one fails the test
    // instead of hanging it.
    bool waitFor(const std::string& e) {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, std::chrono::seconds(10),
                                [&] { return std::find(events.begin(), events.end(), e) != events.end(); });
    }
};

// Records the calls that matter for putting a port back and closing it, in the order in which they
// arrive.
class StandInPort : public SerialPort {
public:
    StandInPort(std::string name, std::shared_ptr<Journal> journal, bool restores)
        : name_(std::move(name)), journal_(std::move(journal)), restores_(restores) {}
    // Fails if called: probing a port is not supposed to need any data from it.
    Error read(std::span<char>, std::size_t& count) override {
        count = 0;
        return Error("not read here");
    }
    Error restoreSettings() override {
        // Recorded before the outcome is decided, so a refused restore still shows in the journal
        // and the order of restore and close can be checked for it too.
        journal_->add("restore " + name_);
        return restores_ ? Error() : Error("restore " + name_ + ": refused");
    }
    Error close() override {
        journal_->add("close " + name_);
        return {};
    }

private:
    std::string name_;
    // Shared ownership, because a port opened late may be closed by a probe's thread after the
    // check has returned.
    std::shared_ptr<Journal> journal_;
    bool restores_;
};

// Ports named "block*" wait in their open until the journal releases them; "norestore*" refuse
// to be put back; "busy*" are held by another program.
SerialCheckDeps standIn(const std::shared_ptr<Journal>& journal, std::chrono::milliseconds limit) {
    SerialCheckDeps deps;
    deps.listPorts = [] { return std::vector<SerialPortInfo>{}; };
    // The journal is captured by value, so the shared pointer keeps it alive for as long as an
    // open may still be running.
    deps.open = [journal](const std::string& name, std::unique_ptr<SerialPort>& port) -> Error {
        if (name.starts_with("block")) {
            // The wait gives the mutex up while it blocks, so the other port's probe can go on
            // recording. The lock ends with this block; add below takes the same mutex and would
            // deadlock if it were still held.
            std::unique_lock<std::mutex> g(journal->lock);
            journal->changed.wait(g, [&] { return journal->release; });
        }
        // Fails without recording an event, so the tests that walk the opened ports ask for no
        // restore or close here.
        if (name.starts_with("busy")) return Error("open " + name + ": the port is in use by another program or task");
        journal->add("open " + name);
        port = std::make_unique<StandInPort>(name, journal, !name.starts_with("norestore"));
        return {};
    };
    deps.readBack = [](SerialPort&, std::string& text) {
        text = "115200 baud";
        return Error();
    };
    // Matches the ending of the message that the open above gives for busy ports. The two texts
    // have to stay alike, or a busy port would count as an ordinary failure.
    deps.inUse = [](const Error& err) { return err.message().ends_with("in use by another program or task"); };
    deps.limit = limit;
    return deps;
}

// An empty port name switches that device off. To get a device that is enabled but names no port,
// a test clears the name afterwards.
ConfigFindings devices(const std::string& codePort, const std::string& tempPort) {
    ConfigFindings config;
    config.loaded = true;
    config.conf.codeReader.enabled = !codePort.empty();
    config.conf.codeReader.port = codePort;
    config.conf.irtemp.enabled = !tempPort.empty();
    config.conf.irtemp.port = tempPort;
    return config;
}

std::vector<std::string> ids(const std::vector<Row>& rows) {
    std::vector<std::string> out;
    for (const Row& r : rows) out.push_back(r.id);
    return out;
}

// Rows come in this order and are all present even when a device is skipped, which lets the tests
// reach them by index: 1 for the code reader and 2 for the thermometer.
const std::vector<std::string> kSerialIds = {"serial.ports", "serial.codeReader", "serial.irtemp"};

TEST(UsbIdText, FourHexDigitsEach) {
    // Each id is padded with zeros to four lower-case digits, so 0x001D prints as 001d.
    EXPECT_EQ(usbIdText(0x0744, 0x001D), "0744:001d");
    EXPECT_EQ(usbIdText(0, 0xFFFF), "0000:ffff");
}

TEST(SerialRows, EachPortPutBackAsFoundThenClosed) {
    struct Case {
        const char* what;
        std::string code, temp;
        Status codeStatus, tempStatus;
        const char* tempFound;
    } cases[] = {
        {"both ports", "p1", "p2", Status::Ok, Status::Ok, "previous settings put back"},
        {"restore refused", "p1", "norestore2", Status::Ok, Status::Warning, "could not be put back"},
        {"only the thermometer", "", "p2", Status::Skipped, Status::Ok, "put back"},
        {"held by another program", "p1", "busy2", Status::Ok, Status::Error, "in use"},
        {"one port for both devices", "p1", "p1", Status::Ok, Status::Error, "[codeReader]'s port too"},
    };
    for (const Case& c : cases) {
        auto journal = std::make_shared<Journal>();
        std::vector<Row> rows;
        // The limit is far above what these opens take, so none should run out of time.
        SerialFindings found = checkSerial(devices(c.code, c.temp), {}, rows, standIn(journal, std::chrono::seconds(10)));
        EXPECT_FALSE(found.outstanding) << c.what;
        // Stops the test on a mismatch, since the lines below index into the rows.
        ASSERT_EQ(ids(rows), kSerialIds) << c.what;
        EXPECT_EQ(rows[1].status, c.codeStatus) << c.what << ": " << rows[1].found;
        EXPECT_EQ(rows[2].status, c.tempStatus) << c.what << ": " << rows[2].found;
        EXPECT_NE(rows[2].found.find(c.tempFound), std::string::npos) << c.what << ": " << rows[2].found;
        // Every port opened was put back before it was closed.
        for (const std::string& e : journal->events) {
            if (!e.starts_with("open ")) continue;
            // Skips the five characters of the word open and its blank, leaving the port's name.
            std::string name = e.substr(5);
            auto restore = std::find(journal->events.begin(), journal->events.end(), "restore " + name);
            auto close = std::find(journal->events.begin(), journal->events.end(), "close " + name);
            // Both events must exist before their positions mean anything: a missing close is the
            // end position, which would compare as later than the restore.
            EXPECT_TRUE(restore != journal->events.end() && close != journal->events.end() && restore < close)
                << c.what << ": " << name;
        }
    }
}

TEST(SerialRows, OnePortSpelledTwoWaysAndThePortNamed) {
    auto journal = std::make_shared<Journal>();
    std::vector<Row> rows;
    // The same port once by its plain name and once by its device path; the check has to see that
    // both name one port, although the strings may differ.
    checkSerial(devices("p1", serialDevicePath("p1")), {}, rows, standIn(journal, std::chrono::seconds(10)));
    ASSERT_EQ(ids(rows), kSerialIds);
    EXPECT_EQ(rows[2].status, Status::Error);
    EXPECT_NE(rows[2].found.find(serialDevicePath("p1") + " and [codeReader]'s p1 name one port"), std::string::npos)
        << rows[2].found;
    // The value is JSON text, hence the quotes inside the string.
    EXPECT_EQ(rows[1].members, (std::vector<std::pair<std::string, std::string>>{{"port", "\"p1\""}}));
    // The complete list of events: one open for the two settings, so the second device did not
    // touch the port again.
    EXPECT_EQ(journal->events, (std::vector<std::string>{"open p1", "restore p1", "close p1"}));
}

TEST(SerialRows, APortHeldByTheRunningServiceSaysItsProcess) {
    struct Case {
        // The second flag makes the difference: with it set, a port in use is put down to the
        // service and is fine; without it, the same failure is an error. A process id of 0 leaves
        // the number out of the text.
        ServiceFindings service;
        Status status;
        const char* found;
    } cases[] = {
        {{true, true, 4242}, Status::Ok, "busy2 is held by the service valdorin-client, process 4242"},
        {{true, true, 0}, Status::Ok, "busy2 is held by the service valdorin-client (it holds"},
        {{true, false, 0}, Status::Error, "in use by another program"},
    };
    for (const Case& c : cases) {
        auto journal = std::make_shared<Journal>();
        std::vector<Row> rows;
        checkSerial(devices("", "busy2"), c.service, rows, standIn(journal, std::chrono::seconds(10)));
        ASSERT_EQ(ids(rows), kSerialIds);
        EXPECT_EQ(rows[2].status, c.status) << rows[2].found;
        EXPECT_NE(rows[2].found.find(c.found), std::string::npos) << rows[2].found;
    }
}

TEST(SerialRows, NothingOpenedWhenNotEnabledOrNoFile) {
    auto journal = std::make_shared<Journal>();
    std::vector<Row> rows;
    ConfigFindings unread; // the file could not be read
    checkSerial(unread, {}, rows, standIn(journal, std::chrono::seconds(10)));
    ConfigFindings noPort = devices("p1", "p2");
    noPort.conf.irtemp.port.clear();
    checkSerial(noPort, {}, rows, standIn(journal, std::chrono::seconds(10)));
    // Both calls append to the same vector, three rows each: 1 belongs to the first call, 4 and 5
    // are the code reader and the thermometer of the second.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[1].status, Status::Skipped);
    EXPECT_NE(rows[1].found.find("cannot be read"), std::string::npos) << rows[1].found;
    EXPECT_EQ(rows[4].status, Status::Ok);
    EXPECT_EQ(rows[5].status, Status::Skipped);
    EXPECT_NE(rows[5].found.find("names no port"), std::string::npos) << rows[5].found;
    // Only the second call opened anything, and only the port that had a name.
    EXPECT_EQ(journal->events, (std::vector<std::string>{"open p1", "restore p1", "close p1"}));
}

TEST(SerialRows, AnOpenThatDoesNotEndIsBoundedAndCleanedUpLater) {
    auto journal = std::make_shared<Journal>();
    std::vector<Row> rows;
    const auto start = std::chrono::steady_clock::now();
    SerialFindings found = checkSerial(devices("block1", "p2"), {}, rows, standIn(journal, std::chrono::milliseconds(100)));
    // Far looser than the limit of 100 ms, to allow for a slow machine, yet it still fails if the
    // check waits for the blocked open.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(found.outstanding);
    ASSERT_EQ(ids(rows), kSerialIds);
    EXPECT_EQ(rows[1].status, Status::Error);
    EXPECT_NE(rows[1].found.find("did not end within"), std::string::npos) << rows[1].found;
    EXPECT_EQ(rows[2].status, Status::Ok) << rows[2].found; // the other port was probed meanwhile
    // A copy taken before the release, to show afterwards that the late open left the rows alone.
    const std::vector<Row> reported = rows;

    // The open ends after all: its port is put back and closed, and no row changes.
    {
        // The lock is held only for this block; waitFor takes the same mutex next.
        std::lock_guard<std::mutex> g(journal->lock);
        journal->release = true;
        journal->changed.notify_all();
    }
    EXPECT_TRUE(journal->waitFor("close block1"));
    std::lock_guard<std::mutex> g(journal->lock);
    auto restore = std::find(journal->events.begin(), journal->events.end(), "restore block1");
    auto close = std::find(journal->events.begin(), journal->events.end(), "close block1");
    // The close is known to be there, so this also fails when the restore is missing: its position
    // would then be the end, behind the close.
    EXPECT_TRUE(restore < close);
    ASSERT_EQ(rows.size(), reported.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].status, reported[i].status);
        EXPECT_EQ(rows[i].found, reported[i].found);
    }
}

} // namespace
