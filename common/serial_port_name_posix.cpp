/*
 * Accepts every name here without reading it, even an empty one.
 */
#include "serial_port_name.hpp"

namespace vc {

Error checkSerialPortName(std::string_view) { return {}; }

} // namespace vc
