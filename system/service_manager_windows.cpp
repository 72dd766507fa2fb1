/*
 * Wraps the service manager's calls so that each returns its error code directly. A caller opens
 * the manager, opens a service through it with the access the later calls need, and passes that
 * service handle to the status, registration or stop function.
 */
#include "service_manager_windows.hpp"

#include "text_conv.hpp"

namespace vc::win {

DWORD openServiceManager(DWORD access, ServiceHandle& scm) {
    scm = ServiceHandle(::OpenSCManagerW(nullptr, nullptr, access));
    return scm ? ERROR_SUCCESS : ::GetLastError();
}

DWORD openService(SC_HANDLE scm, const std::string& name, DWORD access, ServiceHandle& service) {
    service = ServiceHandle(::OpenServiceW(scm, widen(name).c_str(), access));
    return service ? ERROR_SUCCESS : ::GetLastError();
}

DWORD queryStatus(SC_HANDLE service, SERVICE_STATUS_PROCESS& status) {
    DWORD needed = 0;
    if (!::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                                &needed))
        return ::GetLastError();
    return ERROR_SUCCESS;
}

DWORD queryConfig(SC_HANDLE service, ServiceConfig& config) {
    DWORD needed = 0;
    if (::QueryServiceConfigW(service, nullptr, 0, &needed)) return ERROR_INSUFFICIENT_BUFFER; // no record at all
    DWORD code = ::GetLastError();
    if (code != ERROR_INSUFFICIENT_BUFFER) return code;
    // The lower bound makes sure that record() has a whole structure to read.
    if (needed < sizeof(QUERY_SERVICE_CONFIGW) || needed > 64 * 1024) return ERROR_INSUFFICIENT_BUFFER;
    // The record's strings lie in this same buffer and its pointers lead there, so they hold only
    // until the buffer is refilled or released.
    config.buffer_.assign(needed, 0);
    if (!::QueryServiceConfigW(service, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(config.buffer_.data()), needed,
                               &needed))
        return ::GetLastError();
    return ERROR_SUCCESS;
}

DWORD requestStop(SC_HANDLE service, SERVICE_STATUS& status) {
    // Success means that the service took the request, not that it has stopped already.
    return ::ControlService(service, SERVICE_CONTROL_STOP, &status) ? ERROR_SUCCESS : ::GetLastError();
}

} // namespace vc::win
