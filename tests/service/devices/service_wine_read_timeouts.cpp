// Linked only into valdorin-client-service-winetimeouts, a test build of the service for runs
// under Wine: before main starts, it replaces the serial read time-outs with a short interval
// time-out, because Wine completes an overlapped read with the product's time-outs only when
// the buffer is full or the line closes. The product's own executable never contains this.
#include "serial_port_windows.hpp"

namespace {

const bool applied = [] {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = 20; // ms of silence after the first byte end a read
    vc::overrideSerialReadTimeoutsForWineTests(t);
    return true;
}();

} // namespace
