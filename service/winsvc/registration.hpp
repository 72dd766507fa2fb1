#pragma once
// What "-service install" registers besides the service itself, and where: the service's
// environment, its description and the event source. No Windows API here, so it is tested on
// every platform; control_windows.cpp writes it, and the check program compares with it.
#include <cstdint>
#include <string>

namespace vc {

// Registry locations under HKEY_LOCAL_MACHINE.
inline constexpr const char* kServicesKeyPath = "SYSTEM\\CurrentControlSet\\Services\\";
inline constexpr const char* kEventLogApplicationKeyPath =
    "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";

// The event source's message file and supported types (error, warning, information).
inline constexpr const char* kEventMessageFile = "%SystemRoot%\\System32\\EventCreate.exe";
inline constexpr std::uint32_t kEventTypesSupported = 7;

// The service's environment: one variable, installed=true.
inline constexpr const char* kServiceEnvironment = "installed=true";

// "valdorin-client (1.0.1)": the name followed by the version in parentheses.
std::string serviceDescription();

} // namespace vc
