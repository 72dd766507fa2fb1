#pragma once
// The HID access layer: enumerate, open, write, read and close USB HID interfaces.
//
// The layer's rules (error texts, the process-wide lock for enumeration and opening, the
// device lock that guards only the handle) live here, independent of the HID library; the
// library itself sits behind HidBackend (hidapi in production, hid_hidapi.cpp).
#include "error.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace desko {

// One HID interface as an enumeration describes it. Texts are UTF-8.
struct DeviceInfo {
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string serialNumber;
    std::uint16_t releaseNumber = 0;
    std::string manufacturer;
    std::string product;
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
    int interfaceNumber = -1;
};

// The HID library as the layer uses it, call for call. A handle is the library's own device
// pointer; nullptr means none.
class HidBackend {
public:
    using Handle = void*;

    virtual ~HidBackend() = default;
    // Interfaces present with these IDs, in the library's order; empty when none or when the
    // library cannot be used.
    virtual std::vector<DeviceInfo> enumerate(std::uint16_t vendorID, std::uint16_t productID) = 0;
    // Opens for reading and writing in blocking mode; nullptr on failure.
    virtual Handle openPath(const std::string& path) = 0;
    // Both return the byte count, or -1 on failure.
    virtual int write(Handle handle, const unsigned char* data, std::size_t length) = 0;
    virtual int read(Handle handle, unsigned char* data, std::size_t length) = 0;
    // The library's text for the last failure on this handle (UTF-8); empty when it has none.
    virtual std::string errorText(Handle handle) = 0;
    virtual void close(Handle handle) = 0;
};

// The production backend over hidapi; one object for the process.
HidBackend& hidapiBackend();

// An open HID interface. One task may write while another is blocked in a read; closing
// must wait until no read is in progress (the reader guarantees that, see reader.cpp).
//
// The library keeps one error text per device, which every write and read frees and replaces,
// and hands out the bare pointer: reading it while another task is inside the library on the
// same device may read freed memory. So the layer counts the calls in progress under its device
// lock and takes the library's text only under that lock when no other call is in progress;
// otherwise a failure says "hidapi: write failed" or "hidapi: read failed". In the reader this
// happens only to keep-alive writes (whose errors are ignored) and to the final read (whose
// error ends the reading without being logged); the opening report is written alone.
class Device {
public:
    Device(HidBackend& backend, HidBackend::Handle handle);
    ~Device(); // closes the device if it is still open
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Sends report ID 0 followed by the bytes; `written` is the library's count. An empty byte
    // string writes nothing and succeeds.
    vc::Error write(std::span<const std::uint8_t> bytes, std::size_t& written);
    // Blocks until an input report arrives and copies it into the buffer; the count can be 0.
    vc::Error read(std::span<std::uint8_t> buffer, std::size_t& count);
    // Closes the device and empties its handle; closing a closed device does nothing.
    void close();

private:
    // Takes the handle and counts the call in; nullptr when the device is closed.
    HidBackend::Handle enter();
    // Counts the call out; for a failed call, the error with the library's text when no other
    // call is in progress, else with "hidapi: <what> failed".
    vc::Error leave(HidBackend::Handle handle, bool failed, const char* what);

    HidBackend& backend_;
    // Guards handle_ and callsInProgress_, never the input or output itself.
    std::mutex lock_;
    HidBackend::Handle handle_;
    int callsInProgress_ = 0; // writes and reads inside the library on this device
};

// Enumeration and opening, serialised with one process-wide lock.
std::vector<DeviceInfo> enumerate(HidBackend& backend, std::uint16_t vendorID,
                                  std::uint16_t productID);
vc::Error open(HidBackend& backend, const DeviceInfo& info, std::shared_ptr<Device>& out);

} // namespace desko
