/*
 * Applies the COM port rule and passes its error on unchanged.
 */
#include "serial_port_name.hpp"

namespace vc {

Error checkSerialPortName(std::string_view name) { return checkComPortName(name); }

} // namespace vc
