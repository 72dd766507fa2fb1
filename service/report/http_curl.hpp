#pragma once
// What the libcurl client sets differently per platform.
#include <curl/curl.h>

namespace vc::detail {

// Sets the platform's TLS options on a fresh handle. Returns the first failure.
CURLcode applyPlatformTlsOptions(CURL* handle);

} // namespace vc::detail
