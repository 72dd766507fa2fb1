// A passport laid on the (scripted) reader reaches the recording server as the exact document
// message, with its "ReadOK" line on standard output: reading, framing, parsing, encoding
// and posting together.
#include "document_reader.hpp"
#include "example_document.hpp"
#include "fake_hid.hpp"
#include "log_capture.hpp"
#include "recorder_client.hpp"
#include "reporter.hpp"
#include "version.hpp"

#include <gtest/gtest.h>

namespace {

TEST(DocumentEndToEnd, ReaderDocumentArrivesAsTheExactMessage) {
    vctest::Recorder recorder;
    ASSERT_EQ(vctest::Recorder::connect(recorder), "");
    vctest::CaptureLog log;
    const std::string client = vctest::uniqueClientId("ok");
    const vc::Reporter reporter(recorder.endpoint(recorder.httpBase(), client), true, vc::kUserAgent);

    fakehid::FakeHid hid;
    hid.present = {fakehid::info("reader", 1)};
    auto device = std::make_shared<fakehid::FakeDevice>();
    // The scripted strings are the three machine-readable lines of an identity card. The first
    // holds "I<", the state "UTO", then nine characters of document number, "XA1234567", and the
    // check digit 9; that number is what the "ReadOK" line must show.
    auto steps = fakehid::document({
        "I<UTOXA12345679123456789<<<<<<",
        "8506151F3001019NLD<<<<<<<<<<<1",
        "SAMPLE<<TEST<CASE<<<<<<<<<<<<<",
    });
    device->script.assign(steps.begin(), steps.end());
    // The failure after the document ends the reading and brings the "Reader disconnected" line
    // expected below.
    device->script.push_back(fakehid::fail("unplugged"));
    hid.pending = {device};

    std::string out;
    vc::DocumentReaderDeps deps;
    deps.hid = &hid;
    // Both pauses return at once, so the run spends no real time waiting.
    deps.pause = [](std::chrono::milliseconds) {};
    deps.reading.pause = [](std::chrono::milliseconds) {};
    deps.reportStatus = [](const std::string&) {};
    deps.writeStdout = [&out](const std::string& s) { out += s; };
    int passes = 1;
    // The post-decrement answers true while passes is 1 and false from then on, which bounds the
    // loop.
    deps.keepRunning = [&passes] { return passes-- > 0; };
    deps.post = [&reporter](const desko::IcaoDocument& d) { reporter.sendDocument(d); };
    vc::documentReaderRun(deps); // the real reporter posts

    EXPECT_EQ(out, "ReadOK XA1234567\n");
    // The client id is unique to this run, so the recorder gives back this test's requests alone.
    auto requests = recorder.requests(client);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine(), "POST /api/dpnetwork?clientId=" + client + " HTTP/1.1");
    EXPECT_EQ(requests[0].body(), vctest::kExampleDocumentAJson);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"I: Reader connected", "I: Reader disconnected"}));
}

} // namespace
