/*
 * Copies out the first enumerated interface whose usage is 1; when none matches, out keeps its old
 * contents.
 */
#include "desko.hpp"

namespace desko {

vc::Error getDeviceInfo(HidBackend& backend, DeviceInfo& out) {
    for (const DeviceInfo& info : enumerate(backend, kVendorId, kProductId)) {
        if (info.usage == kUsage) {
            out = info;
            return {};
        }
    }
    return vc::Error("no supported DESKO device found");
}

} // namespace desko
