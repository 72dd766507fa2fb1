#pragma once
// The DESKO reader library: discovery, reading and framing, and the MRZ parser.
#include "error.hpp"
#include "hid_layer.hpp"
#include "pause.hpp"
#include "platform.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace desko {

// A date of the machine-readable zone, kept as written there.
struct IcaoDate {
    std::string year;
    std::string month;
    std::string day;
    std::string checksum;
    bool checksumOk = false;
};

// One parsed document (MRZ). Field order is the order of the JSON members.
struct IcaoDocument {
    std::string transactionID; // never filled here; left out of the JSON when empty
    std::string icaoType;
    std::string icaoSubtype;
    std::string country;
    std::string number;
    std::string name;
    std::string surname;
    std::string pin;
    std::string sex;
    std::string nationality;
    IcaoDate birth;
    IcaoDate expire;
};

// Parses the MRZ lines of one document. Never fails: what matches no layout keeps only the
// type, subtype and country as cut from line 1.
IcaoDocument parseIcao(const std::vector<std::string>& lines);

// The reader's identity and the interface used.
inline constexpr std::uint16_t kVendorId = 0x0744;
inline constexpr std::uint16_t kProductId = 0x001D;
inline constexpr std::uint16_t kUsage = 1;

// The first attached reader interface with usage 1, or "no supported DESKO device found"
// (hidapiBackend() for the real HID library).
vc::Error getDeviceInfo(HidBackend& backend, DeviceInfo& out);

// Receives the lines of one document; they are valid during the call only.
using DocumentCallback = std::function<void(const std::vector<std::string>& lines)>;

// How the reading waits and where its message goes; the defaults are the real ones.
struct ReadingDeps {
    // A plain pause of the reading task (after an empty read, after a skipped byte).
    std::function<void(std::chrono::milliseconds)> pause = vc::pauseFor;
    // Time between two keep-alive reports.
    std::chrono::milliseconds keepAliveInterval{3000};
    // Writes one line to standard output.
    std::function<void(const std::string&)> writeStdout = vc::platform::writeStdout;
};

// Runs the reading of one open device until a read fails, handing each document to the
// callback. Takes over the device: when it returns, the device has been closed. Errors:
// "DESKO reader not found" without a device, the layer's error when the opening report
// cannot be written. A failed read ends the reading without an error.
vc::Error startReading(std::shared_ptr<Device> device, const DocumentCallback& callback,
                       ReadingDeps deps = {});

} // namespace desko
