/*
 * Wraps a backend handle in a Device whose reads and writes run outside its lock, so a write can
 * go ahead while a read blocks. open() makes the Device from the path of an enumerated interface.
 * write() and read() then bracket the backend call with enter(), which hands out the handle, and
 * leave(), which turns a failure into an error. Once close() has emptied the handle, enter() gives
 * nullptr.
 */
#include "hid_layer.hpp"

namespace desko {

namespace {
// hidapi's enumeration and opening are not safe to run concurrently (its first call also
// initialises the library), so every enumeration and open of the process takes this lock.
std::mutex& processLock() {
    static std::mutex lock;
    return lock;
}
} // namespace

Device::Device(HidBackend& backend, HidBackend::Handle handle) : backend_(backend), handle_(handle) {}

Device::~Device() { close(); }

HidBackend::Handle Device::enter() {
    std::lock_guard<std::mutex> guard(lock_);
    // A closed device is not counted in, so callers that get nullptr return without calling
    // leave().
    if (handle_ != nullptr) ++callsInProgress_;
    return handle_;
}

vc::Error Device::leave(HidBackend::Handle handle, bool failed, const char* what) {
    std::lock_guard<std::mutex> guard(lock_);
    --callsInProgress_;
    if (!failed) return {};
    // This call is already counted out, so a count above 0 means another is still inside: a write
    // failing during a blocked read gives "hidapi: write failed".
    if (callsInProgress_ > 0) return vc::Error(std::string("hidapi: ") + what + " failed");
    std::string text = backend_.errorText(handle);
    if (text.empty()) return vc::Error("hidapi: unknown failure");
    return vc::Error("hidapi: " + text);
}

vc::Error Device::write(std::span<const std::uint8_t> bytes, std::size_t& written) {
    written = 0;
    if (bytes.empty()) return {};
    std::vector<unsigned char> report;
    report.reserve(bytes.size() + 1);
    report.push_back(0); // report ID 0: the device uses no numbered reports
    report.insert(report.end(), bytes.begin(), bytes.end());
    HidBackend::Handle h = enter();
    if (h == nullptr) return vc::Error("hid: device closed");
    int n = backend_.write(h, report.data(), report.size());
    if (vc::Error err = leave(h, n < 0, "write")) return err;
    written = std::size_t(n);
    return {};
}

vc::Error Device::read(std::span<std::uint8_t> buffer, std::size_t& count) {
    count = 0;
    HidBackend::Handle h = enter();
    if (h == nullptr) return vc::Error("hid: device closed");
    int n = backend_.read(h, buffer.data(), buffer.size());
    if (vc::Error err = leave(h, n < 0, "read")) return err;
    // Capped so that a caller can trust count as a bound within its buffer.
    count = std::size_t(n) <= buffer.size() ? std::size_t(n) : buffer.size();
    return {};
}

void Device::close() {
    HidBackend::Handle h;
    {
        std::lock_guard<std::mutex> guard(lock_);
        h = handle_;
        // Emptied under the lock, so only one close() gets the handle and the destructor does not
        // close it again.
        handle_ = nullptr;
    }
    if (h != nullptr) backend_.close(h);
}

std::vector<DeviceInfo> enumerate(HidBackend& backend, std::uint16_t vendorID,
                                  std::uint16_t productID) {
    std::lock_guard<std::mutex> guard(processLock());
    return backend.enumerate(vendorID, productID);
}

vc::Error open(HidBackend& backend, const DeviceInfo& info, std::shared_ptr<Device>& out) {
    out.reset();
    HidBackend::Handle h;
    {
        std::lock_guard<std::mutex> guard(processLock());
        h = backend.openPath(info.path);
    }
    if (h == nullptr) return vc::Error("hidapi: failed to open device");
    out = std::make_shared<Device>(backend, h);
    return {};
}

} // namespace desko
