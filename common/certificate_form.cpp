/*
 * Checks that a text names a certificate in the machine's personal store by its thumbprint, and
 * cuts that thumbprint out. The tests go from prefix to characters to length, and the first
 * mistake decides the message.
 */
#include "certificate_form.hpp"

#include "ascii_text.hpp"

#include <algorithm>

namespace vc {

namespace {

// A SHA-1 hash has 20 bytes, written as two digits each.
constexpr size_t kThumbprintDigits = 40;

bool hexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

} // namespace

Error checkMachineStoreForm(std::string_view value) {
    const std::string how = "write it as LocalMachine\\My\\ followed by the certificate's SHA-1 thumbprint, "
                            "40 hexadecimal digits without blanks (certlm.msc, the certificate's Details, "
                            "Thumbprint)";
    if (!value.starts_with(kMachineStorePrefix)) {
        // Still an error; the looser comparison just picks the message about letter case.
        if (ascii::startsWithNoCase(value, "localmachine\\my\\"))
            return Error("the store is named LocalMachine\\My\\ exactly as written here (its letters' case "
                         "counts); " + how);
        return Error("the service (the machine's own account) takes its certificate from the machine's "
                     "personal store only: " + how);
    }
    std::string_view thumbprint = value.substr(kMachineStorePrefix.size());
    for (char c : thumbprint) {
        if (hexDigit(c)) continue;
        // Copied from the certificate dialog, a thumbprint often brings blanks, or an invisible
        // mark (U+200E, bytes E2 80 8E) before its first digit.
        return Error(c == ' ' ? "the thumbprint contains blanks; " + how
                              : "the thumbprint contains a character that is not a hexadecimal digit (an "
                                "invisible one when copied from the certificate dialog); " + how);
    }
    // Tested after the characters, so an invisible mark is not reported as 43 digits. An empty
    // thumbprint passes the loop and fails here.
    if (thumbprint.size() != kThumbprintDigits)
        return Error("the thumbprint has " + std::to_string(thumbprint.size()) + " digits, not 40; " + how);
    return {};
}

std::string storeThumbprint(std::string_view value) {
    // The min keeps substr from throwing on a value shorter than the prefix; the result is then
    // empty.
    return std::string(value.substr(std::min(value.size(), kMachineStorePrefix.size())));
}

} // namespace vc
