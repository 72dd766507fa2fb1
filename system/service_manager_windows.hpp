#pragma once
// The service manager as the programs ask it: open it and a service, read a service's status
// and registration, ask it to stop. Each call returns the system's error code (ERROR_SUCCESS
// when it worked), so that every caller words the failure its own way; the handles close
// themselves (handles_windows.hpp).
#include "handles_windows.hpp"

#include <windows.h>

#include <string>
#include <vector>

namespace vc::win {

// This computer's service manager, opened with access (OpenSCManagerW).
DWORD openServiceManager(DWORD access, ServiceHandle& scm);

// The named service (UTF-8), opened with access (OpenServiceW); ERROR_SERVICE_DOES_NOT_EXIST
// when no such service is registered.
DWORD openService(SC_HANDLE scm, const std::string& name, DWORD access, ServiceHandle& service);

// The service's status with its process id (QueryServiceStatusEx, SC_STATUS_PROCESS_INFO; the
// service opened with SERVICE_QUERY_STATUS).
DWORD queryStatus(SC_HANDLE service, SERVICE_STATUS_PROCESS& status);

// A service's registration as the service manager holds it (QueryServiceConfigW).
class ServiceConfig {
public:
    const QUERY_SERVICE_CONFIGW& record() const {
        return *reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer_.data());
    }
    // The registered command line (ImagePath) as written, environment variables unexpanded;
    // empty when there is none.
    std::wstring commandLine() const {
        return record().lpBinaryPathName ? record().lpBinaryPathName : L"";
    }

private:
    friend DWORD queryConfig(SC_HANDLE service, ServiceConfig& config);
    std::vector<unsigned char> buffer_;
};

// Reads the service's registration (the service opened with SERVICE_QUERY_CONFIG): the first
// call asks for the size, the second reads the record (at most 8 KiB, as documented; a size
// over 64 KiB is refused with ERROR_INSUFFICIENT_BUFFER).
DWORD queryConfig(SC_HANDLE service, ServiceConfig& config);

// Asks the service to stop (ControlService, SERVICE_CONTROL_STOP; the service opened with
// SERVICE_STOP); status gets the state it reported.
DWORD requestStop(SC_HANDLE service, SERVICE_STATUS& status);

} // namespace vc::win
