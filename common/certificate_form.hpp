#pragma once
// How clientCertificate names a certificate in the Windows machine store.
#include "error.hpp"

#include <string>
#include <string_view>

namespace vc {

// The store path that the service, running as the machine's own account, reads its certificate
// from, written before the thumbprint.
inline constexpr std::string_view kMachineStorePrefix = "LocalMachine\\My\\";

// Whether value is "LocalMachine\My\" followed by a SHA-1 thumbprint of 40 hexadecimal digits
// (either case). The error says what is wrong with it and how it is written, without the value.
Error checkMachineStoreForm(std::string_view value);

// The thumbprint part of a value that passed checkMachineStoreForm.
std::string storeThumbprint(std::string_view value);

} // namespace vc
