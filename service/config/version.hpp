#pragma once

namespace vc {

inline constexpr const char* kServiceName = "valdorin-client";
inline constexpr const char* kServiceVersion = VC_SERVICE_VERSION;

} // namespace vc
