#pragma once
// Owning wrappers for the handles the programs get from Windows: each closes its handle
// when it goes out of scope, so every path of an action releases what it opened.
#include "error.hpp"
#include "text_conv.hpp"

#include <windows.h>

#include <utility>

namespace vc::win {

// A service control manager or service handle.
class ServiceHandle {
public:
    ServiceHandle() = default;
    explicit ServiceHandle(SC_HANDLE h) : h_(h) {}
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
    ServiceHandle(ServiceHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    ServiceHandle& operator=(ServiceHandle&& o) noexcept {
        if (this != &o) {
            if (h_) ::CloseServiceHandle(h_);
            h_ = std::exchange(o.h_, nullptr);
        }
        return *this;
    }
    ~ServiceHandle() {
        if (h_) ::CloseServiceHandle(h_);
    }
    SC_HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    SC_HANDLE h_ = nullptr;
};

// A kernel object handle (process, file, pipe, snapshot), closed with CloseHandle. Both
// "no handle" values count as none: nullptr (OpenProcess, CreatePipe) and INVALID_HANDLE_VALUE
// (CreateFileW, CreateToolhelp32Snapshot).
class Handle {
public:
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }
    HANDLE* out() { return &h_; }
    HANDLE get() const { return h_; }
    // Gives the handle up to the caller, who closes it.
    HANDLE release() {
        HANDLE h = h_;
        h_ = nullptr;
        return h;
    }
    explicit operator bool() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    void close() {
        if (*this) ::CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

// An open registry key.
class RegistryKey {
public:
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey() {
        if (h_) ::RegCloseKey(h_);
    }
    HKEY get() const { return h_; }
    HKEY* out() { return &h_; }
    // Closes the key now and reports the system's answer.
    LSTATUS close() {
        LSTATUS rc = ERROR_SUCCESS;
        if (h_) rc = ::RegCloseKey(h_);
        h_ = nullptr;
        return rc;
    }

private:
    HKEY h_ = nullptr;
};

// True under Wine, which lets tests run the Windows build; Windows' ntdll has no such export.
inline bool runningUnderWine() {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The system's text for the calling thread's last error.
inline Error lastError() { return Error(systemErrorText(::GetLastError())); }
// The system's text for a status code returned by a registry function.
inline Error statusError(LSTATUS rc) { return Error(systemErrorText(static_cast<unsigned long>(rc))); }

} // namespace vc::win
