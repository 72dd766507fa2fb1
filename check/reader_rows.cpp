/*
 * Looks for the document reader, opens it once and adds exactly one "reader" row, whose status
 * depends on what happened and on whether [desko] is enabled.
 */
#include "checks.hpp"

#include "desko.hpp"

namespace vc::check {

void checkReader(const ConfigFindings& config, desko::HidBackend& backend, std::vector<Row>& rows) {
    const bool enabled = config.conf.desko.enabled;
    desko::DeviceInfo info;
    // A missing reader is at most a warning, because the service waits for it; with [desko] off
    // nothing needs it, and the row is ok.
    if (Error err = desko::getDeviceInfo(backend, info)) {
        if (enabled)
            rows.push_back({"reader", Status::Warning,
                            "no document reader attached (USB " + usbIdText(desko::kVendorId, desko::kProductId) +
                                ", interface usage 1): " + err.message(),
                            "plug the reader in (another USB port, without a hub); the service waits for it"});
        else
            rows.push_back({"reader", Status::Ok, "no document reader attached; [desko] is not enabled", ""});
        return;
    }
    std::string found = "reader " + usbIdText(info.vendorId, info.productId);
    if (!info.product.empty()) found += " \"" + info.product + "\"";
    if (!info.serialNumber.empty()) found += ", serial " + info.serialNumber;
    std::shared_ptr<desko::Device> device;
    // Being listed does not prove that the reader can be used, so it is opened too. A failure here
    // is an error even when [desko] is off.
    if (Error err = desko::open(backend, info, device)) {
        rows.push_back({"reader", Status::Error, found + " found, but it cannot be opened: " + err.message(),
                        "unplug and plug in the reader; on Linux install the udev rule of the package"});
        return;
    }
    // Closed at once, before the row is written, since only the opening was to be tried.
    device->close();
    if (!enabled)
        rows.push_back({"reader", Status::Warning, found + " opened and closed, but [desko] is not enabled",
                        "set enabled = true in [desko] to read documents"});
    else
        rows.push_back({"reader", Status::Ok, found + " opened and closed", ""});
}

} // namespace vc::check
