#include "http_curl.hpp"

#include <system_error>

namespace vc::detail {

// OpenSSL with the system's CA bundle: the library's defaults serve as they are.
long platformSslOptions() { return 0; }

std::string socketErrorText(long code) { return std::generic_category().message(int(code)); }

} // namespace vc::detail
