#include "http_curl.hpp"

namespace vc::detail {

// OpenSSL with the system's CA bundle: the library's defaults serve as they are.
long platformSslOptions() { return 0; }

} // namespace vc::detail
