// vc-test-serial-probe PORT: opens PORT with the product's openSerialPort and prints, one
// "key=value" a line, what Windows reports about the open port (GetCommState, GetCommTimeouts),
// whether a second open of the same port fails, and whether it closes and opens again. Run by the
// integration test under Wine against a COM port mapped to a pseudo-terminal.
#include "serial_port_windows.hpp"

#include <iostream>

int main(int argc, char** argv) {
    using namespace vc;
    if (argc != 2) {
        std::cerr << "usage: vc-test-serial-probe PORT\n";
        return 2;
    }
    std::unique_ptr<SerialPort> port;
    if (Error err = openSerialPort(argv[1], port)) {
        std::cout << "open=" << err.message() << "\n";
        return 1;
    }
    std::cout << "open=ok\n";
    HANDLE h = serialPortHandle(*port);
    DCB d;
    ZeroMemory(&d, sizeof d);
    d.DCBlength = sizeof d;
    if (!GetCommState(h, &d)) {
        std::cout << "GetCommState=failed\n";
        return 1;
    }
    std::cout << "BaudRate=" << d.BaudRate << "\nfBinary=" << d.fBinary << "\nfParity=" << d.fParity
              << "\nfOutxCtsFlow=" << d.fOutxCtsFlow << "\nfOutxDsrFlow=" << d.fOutxDsrFlow
              << "\nfDtrControl=" << d.fDtrControl << "\nfDsrSensitivity=" << d.fDsrSensitivity
              << "\nfOutX=" << d.fOutX << "\nfInX=" << d.fInX << "\nfErrorChar=" << d.fErrorChar
              << "\nfNull=" << d.fNull << "\nfRtsControl=" << d.fRtsControl
              << "\nfAbortOnError=" << d.fAbortOnError << "\nByteSize=" << int(d.ByteSize)
              << "\nParity=" << int(d.Parity) << "\nStopBits=" << int(d.StopBits)
              << "\nXonChar=" << int((unsigned char)d.XonChar)
              << "\nXoffChar=" << int((unsigned char)d.XoffChar) << "\n";
    COMMTIMEOUTS t;
    if (!GetCommTimeouts(h, &t)) {
        std::cout << "GetCommTimeouts=failed\n";
        return 1;
    }
    std::cout << "ReadIntervalTimeout=" << t.ReadIntervalTimeout
              << "\nReadTotalTimeoutMultiplier=" << t.ReadTotalTimeoutMultiplier
              << "\nReadTotalTimeoutConstant=" << t.ReadTotalTimeoutConstant
              << "\nWriteTotalTimeoutMultiplier=" << t.WriteTotalTimeoutMultiplier
              << "\nWriteTotalTimeoutConstant=" << t.WriteTotalTimeoutConstant << "\n";
    std::unique_ptr<SerialPort> second;
    Error err = openSerialPort(argv[1], second);
    std::cout << "secondOpen=" << (err ? err.message() : std::string("ok")) << "\n";
    err = port->close();
    std::cout << "close=" << (err ? err.message() : std::string("ok")) << "\n";
    err = openSerialPort(argv[1], second);
    std::cout << "reopen=" << (err ? err.message() : std::string("ok")) << "\n";
    return 0;
}
