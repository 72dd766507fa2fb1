#include "run_mode.hpp"

#include "ascii_text.hpp"

namespace vc {

bool startedByServiceManager(std::uint64_t parentId, const std::vector<ProcessEntry>& processes,
                             std::optional<std::uint32_t> servicesSession) {
    for (const ProcessEntry& p : processes) {
        if (p.id != parentId) continue;
        if (servicesSession && p.session != *servicesSession) return false;
        return ascii::equalsNoCase(p.imageName, "services.exe");
    }
    return false; // the parent has ended: not a service start
}

} // namespace vc
