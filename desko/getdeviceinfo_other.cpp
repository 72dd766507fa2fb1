/*
 * Searches the enumerated interfaces for the first with usage kUsage; the one-argument overload
 * runs the same search over the hidapi backend.
 */
#include "desko.hpp"

namespace desko {

vc::Error GetDeviceInfo(HidBackend& backend, DeviceInfo& out) {
    for (const DeviceInfo& info : Enumerate(backend, kVendorID, kProductID)) {
        if (info.Usage == kUsage) {
            out = info;
            return {};
        }
    }
    return vc::Error("no supported DESKO device found");
}

vc::Error GetDeviceInfo(DeviceInfo& out) { return GetDeviceInfo(hidapiBackend(), out); }

} // namespace desko
