#pragma once

namespace vc {

inline constexpr const char* kServiceName = "valdorin-client";
inline constexpr const char* kServiceVersion = VC_SERVICE_VERSION;
// The User-Agent of every request to the server, so that the server can tell which client,
// and which version of it, sent a report.
inline constexpr const char* kUserAgent = "valdorin-client/" VC_SERVICE_VERSION;

} // namespace vc
