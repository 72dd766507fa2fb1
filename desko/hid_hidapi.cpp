// The HID access layer's backend over hidapi.
#include "hid_layer.hpp"
#include "wide_text.hpp"

#include <hidapi.h>

namespace desko {

namespace {

hid_device* dev(HidBackend::Handle handle) { return static_cast<hid_device*>(handle); }

// Holds no state of its own: the handle passed to each call is hidapi's device pointer, so one
// object serves every open device.
class HidapiBackend final : public HidBackend {
public:
    std::vector<DeviceInfo> enumerate(std::uint16_t vendorID, std::uint16_t productID) override {
        std::vector<DeviceInfo> out;
        // hid_enumerate initialises hidapi on first use and gives nullptr when it cannot.
        hid_device_info* list = hid_enumerate(vendorID, productID);
        for (hid_device_info* d = list; d != nullptr; d = d->next) {
            DeviceInfo info;
            // A std::string must not be built from a null pointer, hence the empty text for a
            // missing path.
            info.path = d->path != nullptr ? d->path : "";
            info.vendorId = d->vendor_id;
            info.productId = d->product_id;
            info.serialNumber = utf8FromWide(d->serial_number);
            info.releaseNumber = d->release_number;
            info.manufacturer = utf8FromWide(d->manufacturer_string);
            info.product = utf8FromWide(d->product_string);
            info.usagePage = d->usage_page;
            info.usage = d->usage;
            info.interfaceNumber = d->interface_number;
            out.push_back(std::move(info));
        }
        // The entries own their strings, so the list is freed only after the loop has copied them;
        // hidapi accepts a null list here.
        hid_free_enumeration(list);
        return out;
    }

    Handle openPath(const std::string& path) override {
        hid_device* d = hid_open_path(path.c_str());
        if (d != nullptr) hid_set_nonblocking(d, 0); // blocking reads (hidapi's default too)
        return d;
    }

    int write(Handle handle, const unsigned char* data, std::size_t length) override {
        // hidapi takes the first byte as the report ID, which Device::write has put in front.
        return hid_write(dev(handle), data, length);
    }

    int read(Handle handle, unsigned char* data, std::size_t length) override {
        return hid_read(dev(handle), data, length);
    }

    // The text belongs to hidapi and a later call on the device may replace it, so it is converted
    // at once.
    std::string errorText(Handle handle) override { return utf8FromWide(hid_error(dev(handle))); }

    void close(Handle handle) override { hid_close(dev(handle)); }
};

} // namespace

HidBackend& hidapiBackend() {
    // Built on the first call and kept until the process ends, so the reference each Device holds
    // stays valid.
    static HidapiBackend backend;
    return backend;
}

} // namespace desko
