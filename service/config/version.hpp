#pragma once

namespace vc {

inline constexpr const char* serviceName = "valdorin-client";
inline constexpr const char* serviceVersion = VC_SERVICE_VERSION;

} // namespace vc
