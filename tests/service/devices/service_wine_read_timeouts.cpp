// The entry of valdorin-client-service-winetimeouts, a test build of the service for runs under
// Wine: the whole program, but its serial devices open their ports with a short interval
// time-out, because Wine completes an overlapped read with the product's time-outs only when
// the buffer is full or the line closes. The product's own executable never contains this.
#include "program.hpp"
#include "serial_port_windows.hpp"

int main(int argc, char** argv) {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 20; // ms of silence after the first byte end a read
    vc::ProgramDeps deps;
    deps.serialLoop.open = [timeouts](const std::string& name, std::unique_ptr<vc::SerialPort>& port) {
        return vc::openSerialPort(name, timeouts, port);
    };
    return vc::serviceMain(argc, argv, std::move(deps));
}
