#pragma once
// A scripted stand-in for the HID library behind the HID access layer: no reader can be
// attached to the test machines. Each open gives a device that plays its read script.
#include "desko.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakehid {

using Report = std::array<std::uint8_t, 32>;

// One step of a device's read script.
struct Step {
    enum class Kind { Report, Empty, Fail, AwaitWrites } kind = Kind::Report;
    Report report{};       // Report: delivered as a 32-byte read
    std::string error;     // Fail: the library's error text (may be empty)
    std::size_t writes = 0; // AwaitWrites: block until this many writes have been made
};

inline Step report(const Report& r) { return {Step::Kind::Report, r, {}, 0}; }
inline Step empty() { return {Step::Kind::Empty, {}, {}, 0}; }
inline Step fail(std::string error) { return {Step::Kind::Fail, {}, std::move(error), 0}; }
inline Step awaitWrites(std::size_t n) { return {Step::Kind::AwaitWrites, {}, {}, n}; }

// A report whose payload is `payload` (L = its size, at most 30 bytes).
inline Report payload(const std::string& bytes) {
    Report r{};
    r[1] = std::uint8_t(bytes.size());
    for (std::size_t i = 0; i < bytes.size() && i + 2 < r.size(); ++i) r[i + 2] = std::uint8_t(bytes[i]);
    return r;
}

// The reports that carry one document: FS STX, the lines joined by CR, CR ETX GS.
inline std::vector<Step> document(const std::vector<std::string>& lines) {
    std::string bytes = "\x1c\x02";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) bytes += '\r';
        bytes += lines[i];
    }
    bytes += "\r\x03\x1d";
    std::vector<Step> steps;
    for (std::size_t at = 0; at < bytes.size(); at += 30) steps.push_back(report(payload(bytes.substr(at, 30))));
    return steps;
}

// One opened device: its script and what happened to it.
struct FakeDevice {
    std::deque<Step> script;
    // Decides whether write number n (0 = the opening report) fails, and with which text.
    std::function<bool(std::size_t n, std::string& error)> failWrite;
    // Write number n waits (up to the fake's patience) until a read is in progress or has begun
    // since the write began, so that a write and a read are inside the library at once.
    std::function<bool(std::size_t n)> writeMeetsRead;

    // The library's error text as hidapi keeps it: one heap string per device that every
    // write and read frees and replaces (clearing it as they begin, setting it when they
    // fail), read through the bare pointer without any lock. A thread-sanitizer build reports
    // a caller that reads it while another task is inside a write or read on the device.
    std::atomic<std::string*> error{nullptr};
    void setError(std::string* text) { delete error.exchange(text); }
    void setError(const std::string& text) { setError(new std::string(text)); }
    ~FakeDevice() { delete error.load(); }

    std::vector<std::vector<std::uint8_t>> writes;
    int readsInProgress = 0;
    std::size_t readsBegun = 0;
    int closes = 0;
    bool closedDuringRead = false;
    bool usedAfterClose = false;
    std::thread::id readThread;
    std::thread::id closeThread;
};

class FakeHid final : public desko::HidBackend {
public:
    // What each enumeration returns, in turn; when used up, `present` is returned.
    std::deque<std::vector<desko::DeviceInfo>> enumerations;
    std::vector<desko::DeviceInfo> present;
    // Whether each open succeeds, in turn; when used up, opens succeed.
    std::deque<bool> opens;
    // The devices handed out by successful opens, in turn; when used up, a device whose
    // first read fails.
    std::deque<std::shared_ptr<FakeDevice>> pending;
    // Every device handed out, in order.
    std::vector<std::shared_ptr<FakeDevice>> opened;
    std::vector<std::string> openedPaths;
    std::size_t enumerateCalls = 0;
    // How long a read waits for writes before the test counts as hung.
    std::chrono::seconds patience{20};

    std::vector<desko::DeviceInfo> enumerate(std::uint16_t vendorID, std::uint16_t productID) override {
        std::lock_guard<std::mutex> guard(lock_);
        ++enumerateCalls;
        lastIDs_ = {vendorID, productID};
        std::vector<desko::DeviceInfo> out = present;
        if (!enumerations.empty()) {
            out = enumerations.front();
            enumerations.pop_front();
        }
        return out;
    }

    Handle openPath(const std::string& path) override {
        std::lock_guard<std::mutex> guard(lock_);
        bool ok = true;
        if (!opens.empty()) {
            ok = opens.front();
            opens.pop_front();
        }
        if (!ok) return nullptr;
        std::shared_ptr<FakeDevice> d;
        if (!pending.empty()) {
            d = pending.front();
            pending.pop_front();
        } else {
            d = std::make_shared<FakeDevice>();
            d->script.push_back(fail("device gone"));
        }
        opened.push_back(d);
        openedPaths.push_back(path);
        return d.get();
    }

    int write(Handle handle, const unsigned char* data, std::size_t length) override {
        FakeDevice& d = *static_cast<FakeDevice*>(handle);
        d.setError(nullptr);
        std::unique_lock<std::mutex> guard(lock_);
        if (d.closes > 0) d.usedAfterClose = true;
        std::size_t n = d.writes.size();
        std::size_t readsBefore = d.readsBegun;
        d.writes.emplace_back(data, data + length);
        changed_.notify_all();
        if (d.writeMeetsRead && d.writeMeetsRead(n))
            changed_.wait_for(guard, patience,
                              [&] { return d.readsInProgress > 0 || d.readsBegun > readsBefore; });
        std::string error;
        bool failed = d.failWrite && d.failWrite(n, error);
        guard.unlock();
        if (failed) {
            d.setError(error);
            return -1;
        }
        return int(length);
    }

    int read(Handle handle, unsigned char* data, std::size_t length) override {
        FakeDevice& d = *static_cast<FakeDevice*>(handle);
        d.setError(nullptr);
        std::unique_lock<std::mutex> guard(lock_);
        if (d.closes > 0) d.usedAfterClose = true;
        d.readThread = std::this_thread::get_id();
        ++d.readsInProgress;
        ++d.readsBegun;
        changed_.notify_all();
        std::string error;
        int result = -1;
        for (;;) {
            if (d.script.empty()) {
                error = "script ended";
                break;
            }
            Step step = d.script.front();
            d.script.pop_front();
            if (step.kind == Step::Kind::AwaitWrites) {
                bool reached = changed_.wait_for(guard, patience, [&] { return d.writes.size() >= step.writes; });
                if (!reached) {
                    error = "gave up waiting for writes";
                    break;
                }
                continue;
            }
            if (step.kind == Step::Kind::Fail) {
                error = step.error;
                break;
            }
            if (step.kind == Step::Kind::Empty) {
                result = 0;
                break;
            }
            std::size_t n = std::min(length, step.report.size());
            std::copy_n(step.report.begin(), n, data);
            result = int(n);
            break;
        }
        --d.readsInProgress;
        guard.unlock();
        if (result < 0) d.setError(error);
        return result;
    }

    // Like hid_error: the current text through the bare pointer, no lock.
    std::string errorText(Handle handle) override {
        std::string* text = static_cast<FakeDevice*>(handle)->error.load();
        return text ? *text : std::string();
    }

    void close(Handle handle) override {
        std::lock_guard<std::mutex> guard(lock_);
        FakeDevice& d = *static_cast<FakeDevice*>(handle);
        if (d.readsInProgress > 0) d.closedDuringRead = true;
        ++d.closes;
        d.closeThread = std::this_thread::get_id();
    }

    // Reads what the layer wrote and did, under the fake's lock.
    template <class F>
    auto inspect(F f) {
        std::lock_guard<std::mutex> guard(lock_);
        return f();
    }

    std::pair<std::uint16_t, std::uint16_t> lastIDs() {
        std::lock_guard<std::mutex> guard(lock_);
        return lastIDs_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::pair<std::uint16_t, std::uint16_t> lastIDs_{0, 0};
};

inline desko::DeviceInfo info(const std::string& path, std::uint16_t usage) {
    desko::DeviceInfo d;
    d.path = path;
    d.vendorId = desko::kVendorId;
    d.productId = desko::kProductId;
    d.usage = usage;
    return d;
}

} // namespace fakehid
