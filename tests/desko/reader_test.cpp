// The HID access layer's rules and startReading, against a scripted device.
#include "desko.hpp"
#include "fake_hid.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace desko {
namespace {

using fakehid::FakeDevice;
using fakehid::FakeHid;
using Bytes = std::vector<std::uint8_t>;

const Bytes kOpeningWrite = {0x00, 0x20, 0x00};
const Bytes kKeepAliveWrite = {0x00, 0x30, 0x00};
const std::string kSkipping = "DESKO reader error: Skipping data before start of document\n";

// Opens a fake device with the given script through the layer.
std::shared_ptr<Device> openFake(FakeHid& hid, std::shared_ptr<FakeDevice> device) {
    hid.pending.push_back(std::move(device));
    std::shared_ptr<Device> out;
    vc::Error err = open(hid, fakehid::info("fake-path", 1), out);
    EXPECT_FALSE(err) << err.message();
    return out;
}

// ---- The HID access layer ----

TEST(HidLayer, OpenGivesTheDeviceOrTheFixedError) {
    FakeHid hid;
    hid.opens = {false, true};
    std::shared_ptr<Device> device;
    vc::Error err = open(hid, fakehid::info("path-1", 1), device);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), "hidapi: failed to open device");
    EXPECT_EQ(device, nullptr);

    err = open(hid, fakehid::info("path-2", 1), device);
    EXPECT_FALSE(err);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(hid.openedPaths, std::vector<std::string>{"path-2"});
}

TEST(HidLayer, WriteSendsReportIdZeroFirst) {
    FakeHid hid;
    auto fake = std::make_shared<FakeDevice>();
    auto device = openFake(hid, fake);
    std::size_t written = 99;
    EXPECT_FALSE(device->write(Bytes{0x20, 0x00}, written));
    EXPECT_EQ(written, 3u);
    EXPECT_FALSE(device->write(Bytes{}, written)); // nothing to send: nothing written
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(fake->writes, std::vector<Bytes>{kOpeningWrite});
}

struct FailureCase {
    const char* name;
    bool closed;           // the device was closed before the call
    std::string libError;  // the library's text for the failure
    std::string expected;
};

const FailureCase kFailureCases[] = {
    {"closed", true, "", "hid: device closed"},
    {"library_text", false, "Input/output error", "hidapi: Input/output error"},
    {"no_library_text", false, "", "hidapi: unknown failure"},
};

TEST(HidLayer, ReadAndWriteFailuresGiveTheLayersText) {
    for (const FailureCase& c : kFailureCases) {
        SCOPED_TRACE(c.name);
        FakeHid hid;
        auto fake = std::make_shared<FakeDevice>();
        fake->script.push_back(fakehid::fail(c.libError));
        fake->failWrite = [&](std::size_t, std::string& error) {
            error = c.libError;
            return true;
        };
        auto device = openFake(hid, fake);
        if (c.closed) device->close();

        std::uint8_t buffer[32];
        std::size_t count = 7;
        vc::Error err = device->read(buffer, count);
        ASSERT_TRUE(err);
        EXPECT_EQ(err.message(), c.expected);
        EXPECT_EQ(count, 0u);

        std::size_t written = 7;
        err = device->write(Bytes{0x30, 0x00}, written);
        ASSERT_TRUE(err);
        EXPECT_EQ(err.message(), c.expected);
        EXPECT_EQ(written, 0u);
        if (c.closed) {
            EXPECT_FALSE(fake->usedAfterClose) << "the library was called with a closed handle";
        }
    }
}

// At an unplug the keep-alive write and the blocked read fail together. The library keeps one
// error text per device that both calls free and replace; the layer reads it only when no
// other call is inside the library on that device. The fake keeps its text as hidapi does, so
// the thread-sanitizer build (preset linux-tsan) reports any read of it that races a call.
TEST(HidLayer, WriteAndReadFailingTogetherShareNoErrorText) {
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        FakeHid hid;
        auto fake = std::make_shared<FakeDevice>();
        fake->writeMeetsRead = [](std::size_t) { return true; };
        fake->failWrite = [](std::size_t, std::string& error) {
            error = "write: device gone";
            return true;
        };
        fake->script.push_back(fakehid::awaitWrites(1)); // both calls are inside the library now
        fake->script.push_back(fakehid::fail("read: device gone"));
        auto device = openFake(hid, fake);

        vc::Error writeErr;
        std::thread writer([&] {
            std::size_t written = 0;
            writeErr = device->write(Bytes{0x30, 0x00}, written);
        });
        std::uint8_t buffer[32];
        std::size_t count = 0;
        vc::Error readErr = device->read(buffer, count);
        writer.join();
        ASSERT_TRUE(readErr);
        ASSERT_TRUE(writeErr);

        // The call that left the library first could not take the text; the last one took it
        // (the device's one text: the failure of either call).
        const std::string r = readErr.message(), w = writeErr.message();
        auto hasLibraryText = [](const std::string& m) {
            return m == "hidapi: read: device gone" || m == "hidapi: write: device gone";
        };
        EXPECT_TRUE((r == "hidapi: read failed" && hasLibraryText(w)) ||
                    (w == "hidapi: write failed" && hasLibraryText(r)))
            << "read: " << r << ", write: " << w;
    }
}

TEST(HidLayer, CloseTwiceClosesOnceAndDestructionCloses) {
    FakeHid hid;
    auto first = std::make_shared<FakeDevice>();
    auto device = openFake(hid, first);
    device->close();
    device->close();
    EXPECT_EQ(first->closes, 1);

    auto second = std::make_shared<FakeDevice>();
    openFake(hid, second).reset(); // dropped while open
    EXPECT_EQ(second->closes, 1);
}

struct FindCase {
    const char* name;
    std::vector<DeviceInfo> present;
    std::string expectedPath; // empty: not found
};

const FindCase kFindCases[] = {
    {"none_attached", {}, ""},
    {"only_other_usages", {fakehid::info("a", 0), fakehid::info("b", 2)}, ""},
    {"first_with_usage_one", {fakehid::info("a", 2), fakehid::info("b", 1), fakehid::info("c", 1)}, "b"},
    {"single", {fakehid::info("only", 1)}, "only"},
};

TEST(FindReader, TakesTheFirstInterfaceWithUsageOne) {
    for (const FindCase& c : kFindCases) {
        SCOPED_TRACE(c.name);
        FakeHid hid;
        hid.present = c.present;
        DeviceInfo found;
        vc::Error err = getDeviceInfo(hid, found);
        EXPECT_EQ(hid.lastIDs(), std::make_pair(std::uint16_t(0x0744), std::uint16_t(0x001D)));
        if (c.expectedPath.empty()) {
            ASSERT_TRUE(err);
            EXPECT_EQ(err.message(), "no supported DESKO device found");
        } else {
            ASSERT_FALSE(err) << err.message();
            EXPECT_EQ(found.path, c.expectedPath);
            EXPECT_EQ(found.usage, 1);
        }
    }
}

// ---- startReading ----

// Collects what the reading does with the world: pauses, standard output, documents.
struct Recorder {
    std::mutex lock;
    std::vector<std::string> events;
    std::vector<std::vector<std::string>> documents;

    void add(std::string e) {
        std::lock_guard<std::mutex> guard(lock);
        events.push_back(std::move(e));
    }

    ReadingDeps options(std::chrono::milliseconds keepAlive) {
        ReadingDeps o;
        o.keepAliveInterval = keepAlive;
        o.pause = [this](std::chrono::milliseconds d) { add("pause " + std::to_string(d.count())); };
        o.writeStdout = [this](const std::string& s) { add("stdout " + s); };
        return o;
    }

    DocumentCallback callback() {
        return [this](const std::vector<std::string>& lines) {
            add("document " + std::to_string(lines.size()));
            std::lock_guard<std::mutex> guard(lock);
            documents.push_back(lines);
        };
    }
};

void append(std::deque<fakehid::Step>& script, const std::vector<fakehid::Step>& steps) {
    script.insert(script.end(), steps.begin(), steps.end());
}

constexpr std::chrono::milliseconds kFast{5};
constexpr std::chrono::hours kNever{1};

TEST(startReading, WithoutDeviceReportsReaderNotFound) {
    Recorder rec;
    vc::Error err = startReading(nullptr, rec.callback(), rec.options(kFast));
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), "DESKO reader not found");
}

TEST(startReading, OpeningReportFailureClosesTheDeviceAndReturnsTheError) {
    FakeHid hid;
    auto fake = std::make_shared<FakeDevice>();
    fake->failWrite = [](std::size_t n, std::string& error) {
        error = "write refused";
        return n == 0;
    };
    append(fake->script, fakehid::document({"NEVER READ"}));
    Recorder rec;
    auto device = openFake(hid, fake); // held here too: only an explicit close counts
    vc::Error err = startReading(device, rec.callback(), rec.options(kFast));
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), "hidapi: write refused");
    EXPECT_EQ(fake->closes, 1);
    EXPECT_EQ(fake->writes, std::vector<Bytes>{kOpeningWrite}) << "no keep-alive task may start";
    EXPECT_EQ(fake->script.size(), 1u) << "nothing may be read";
    EXPECT_TRUE(rec.documents.empty());
}

TEST(startReading, KeepAliveIsWrittenWhileReadingAndDocumentsArriveInOrder) {
    FakeHid hid;
    auto fake = std::make_shared<FakeDevice>();
    // The opening report, then keep-alive reports while the reads block.
    fake->script.push_back(fakehid::awaitWrites(3));
    append(fake->script, fakehid::document({"FIRST", "DOC"}));
    fake->script.push_back(fakehid::awaitWrites(5));
    append(fake->script, fakehid::document({std::string(40, 'L'), std::string(40, 'M'), "X"}));
    fake->script.push_back(fakehid::fail("unplugged"));

    Recorder rec;
    auto device = openFake(hid, fake); // held here too: only an explicit close counts
    vc::Error err = startReading(device, rec.callback(), rec.options(kFast));
    EXPECT_FALSE(err) << err.message();

    ASSERT_EQ(rec.documents.size(), 2u);
    EXPECT_EQ(rec.documents[0], (std::vector<std::string>{"FIRST", "DOC"}));
    EXPECT_EQ(rec.documents[1], (std::vector<std::string>{std::string(40, 'L'), std::string(40, 'M'), "X"}));

    hid.inspect([&] {
        ASSERT_GE(fake->writes.size(), 5u);
        EXPECT_EQ(fake->writes[0], kOpeningWrite);
        for (std::size_t k = 1; k < fake->writes.size(); ++k) EXPECT_EQ(fake->writes[k], kKeepAliveWrite);
        EXPECT_EQ(fake->closes, 1);
        EXPECT_FALSE(fake->closedDuringRead);
        EXPECT_FALSE(fake->usedAfterClose);
        EXPECT_NE(fake->closeThread, fake->readThread) << "the keep-alive task closes the device";
    });
}

TEST(startReading, ReadErrorEndsAtOnceAndDropsThePartialDocument) {
    // A keep-alive interval of an hour: returning at all shows the keep-alive task woke up on
    // the stop signal instead of sleeping out its pause.
    FakeHid hid;
    auto fake = std::make_shared<FakeDevice>();
    fake->script.push_back(fakehid::awaitWrites(2)); // the first keep-alive follows at once
    fake->script.push_back(fakehid::report(fakehid::payload("\x1c\x02PARTIAL\rLINE")));
    fake->script.push_back(fakehid::fail("Input/output error"));

    Recorder rec;
    auto device = openFake(hid, fake); // held here too: only an explicit close counts
    vc::Error err = startReading(device, rec.callback(), rec.options(kNever));
    EXPECT_FALSE(err) << err.message();
    EXPECT_TRUE(rec.documents.empty());
    hid.inspect([&] {
        EXPECT_EQ(fake->writes, (std::vector<Bytes>{kOpeningWrite, kKeepAliveWrite}));
        EXPECT_EQ(fake->closes, 1);
        EXPECT_FALSE(fake->closedDuringRead);
        EXPECT_NE(fake->closeThread, fake->readThread);
    });
}

TEST(startReading, EmptyReadsAndSkippedBytesPause) {
    FakeHid hid;
    auto fake = std::make_shared<FakeDevice>();
    fake->script.push_back(fakehid::empty());
    fake->script.push_back(fakehid::empty());
    fake->script.push_back(fakehid::report(fakehid::payload("XY\x1c\x02" "A\r\x03\x1d")));
    fake->script.push_back(fakehid::fail("gone"));

    Recorder rec;
    vc::Error err = startReading(openFake(hid, fake), rec.callback(), rec.options(kNever));
    EXPECT_FALSE(err) << err.message();
    EXPECT_EQ(rec.events, (std::vector<std::string>{"pause 100", "pause 100", "stdout " + kSkipping, "pause 100",
                                                    "stdout " + kSkipping, "pause 100", "document 1"}));
}

TEST(startReading, KeepAliveErrorsAreIgnored) {
    FakeHid hid;
    auto fake = std::make_shared<FakeDevice>();
    fake->failWrite = [](std::size_t n, std::string& error) {
        error = "busy";
        return n > 0;
    };
    fake->script.push_back(fakehid::awaitWrites(4));
    append(fake->script, fakehid::document({"STILL", "READ"}));
    fake->script.push_back(fakehid::fail("gone"));

    Recorder rec;
    vc::Error err = startReading(openFake(hid, fake), rec.callback(), rec.options(kFast));
    EXPECT_FALSE(err) << err.message();
    ASSERT_EQ(rec.documents.size(), 1u);
    EXPECT_EQ(rec.documents[0], (std::vector<std::string>{"STILL", "READ"}));
    EXPECT_EQ(fake->closes, 1);
}

TEST(startReading, CallbackRunsOnTheReadingTask) {
    FakeHid hid;
    auto fake = std::make_shared<FakeDevice>();
    append(fake->script, fakehid::document({"A"}));
    fake->script.push_back(fakehid::fail("gone"));
    std::thread::id callbackThread;
    Recorder rec;
    vc::Error err = startReading(
        openFake(hid, fake), [&](const std::vector<std::string>&) { callbackThread = std::this_thread::get_id(); },
        rec.options(kNever));
    EXPECT_FALSE(err);
    EXPECT_EQ(callbackThread, std::this_thread::get_id());
}

// ---- The real hidapi: no reader is attached to the test machines ----

TEST(RealHidapi, NoReaderAttachedIsReportedAsNotFound) {
    DeviceInfo info;
    vc::Error err = getDeviceInfo(hidapiBackend(), info); // the backend the service searches with
    ASSERT_TRUE(err) << "a DESKO reader was found at " << info.path;
    EXPECT_EQ(err.message(), "no supported DESKO device found");
}

} // namespace
} // namespace desko
