// The desk's certificate on Windows: an entry of the machine's personal store, found by its
// SHA-1 thumbprint as Schannel (through libcurl) will find it for each handshake; its private
// key stays in the store.
#include "client_certificate.hpp"

#include "certificate_form.hpp"
#include "text_conv.hpp"

#include <windows.h>
#include <wincrypt.h>

#include <memory>
#include <vector>

namespace vc::detail {

namespace {

struct StoreClose {
    void operator()(void* store) const { CertCloseStore(static_cast<HCERTSTORE>(store), 0); }
};
struct ContextFree {
    void operator()(const CERT_CONTEXT* context) const { CertFreeCertificateContext(context); }
};

// Asks for the length first, then converts into a buffer of that size. The reverse flag puts the
// last encoded part first, the order the Linux half prints.
std::string nameText(const CERT_NAME_BLOB& name) {
    const DWORD flags = CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG;
    DWORD length = CertNameToStrW(X509_ASN_ENCODING, const_cast<CERT_NAME_BLOB*>(&name), flags, nullptr, 0);
    // The length counts the closing null, so 1 means an empty name.
    if (length <= 1) return {};
    std::wstring text(length, L'\0');
    length = CertNameToStrW(X509_ASN_ENCODING, const_cast<CERT_NAME_BLOB*>(&name), flags, text.data(), length);
    // Drops the closing null, which would otherwise become part of the text.
    text.resize(length > 0 ? length - 1 : 0);
    return narrow(text);
}

// Joins the two halves into one tick count, moves it to the 1970 epoch and cuts it to whole
// seconds. For example, 116444736010000000 leaves 10000000 ticks, which is one second after 1970
// began.
std::chrono::sys_seconds timeOf(const FILETIME& time) {
    // 100 ns ticks since 1601-01-01.
    constexpr long long kTicksTo1970 = 116444736000000000LL;
    const long long ticks = (static_cast<long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return std::chrono::sys_seconds(std::chrono::seconds((ticks - kTicksTo1970) / 10000000LL));
}

// Takes either case: 'c' and 'C' both give 12. Other characters are not detected, so the caller
// must pass hex digits only.
unsigned char hexValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
    return static_cast<unsigned char>(c - 'A' + 10);
}

} // namespace

Error readClientCertificate(const std::string& certificate, const std::string& key,
                            ClientCertificateDetails& details, std::shared_ptr<const ClientCredentials>&) {
    // Comes before the thumbprint is decoded, since the decoding does not test its characters.
    if (Error err = checkMachineStoreForm(certificate)) return Error("clientCertificate " + certificate + ": " + err.message());
    if (!key.empty())
        return Error("clientKey " + key + ": leave clientKey empty on Windows: the key stays in the machine's "
                     "store with the certificate");
    // Opened read-only, and only if it exists, so looking up a certificate neither changes nor
    // creates a store.
    std::unique_ptr<void, StoreClose> store(CertOpenStore(
        CERT_STORE_PROV_SYSTEM_W, 0, 0,
        CERT_SYSTEM_STORE_LOCAL_MACHINE | CERT_STORE_OPEN_EXISTING_FLAG | CERT_STORE_READONLY_FLAG, L"My"));
    if (!store)
        return Error("clientCertificate " + certificate + ": cannot open the machine's certificate store (" +
                     systemErrorText(GetLastError()) + ")");
    const std::string thumbprint = storeThumbprint(certificate);
    // Two digits make one byte, so 40 digits give the 20 bytes of a SHA-1 hash. "A3" becomes 10 <<
    // 4 | 3, which is 163.
    std::vector<BYTE> hash(thumbprint.size() / 2);
    for (size_t i = 0; i < hash.size(); ++i)
        hash[i] = static_cast<BYTE>(hexValue(thumbprint[2 * i]) << 4 | hexValue(thumbprint[2 * i + 1]));
    // Points into hash without copying it, so hash must outlive the search.
    CRYPT_HASH_BLOB blob{static_cast<DWORD>(hash.size()), hash.data()};
    // Declared after store, so the certificate is released before the store is closed.
    std::unique_ptr<const CERT_CONTEXT, ContextFree> found(CertFindCertificateInStore(
        store.get(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, CERT_FIND_SHA1_HASH, &blob, nullptr));
    if (!found)
        return Error("clientCertificate " + certificate +
                     ": the machine's personal store holds no certificate with this thumbprint; enrol or "
                     "import the desk's certificate there (certlm.msc, Personal), or correct the thumbprint");
    // With no buffer, the call only tells whether the store records a key provider for this
    // certificate. The key itself is not opened.
    DWORD size = 0;
    if (!CertGetCertificateContextProperty(found.get(), CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size))
        return Error("clientCertificate " + certificate +
                     ": the machine's store holds this certificate without its private key; import it with "
                     "its key (the .pfx file), or enrol it on this machine");
    details.subject = nameText(found->pCertInfo->Subject);
    details.issuer = nameText(found->pCertInfo->Issuer);
    details.notBefore = timeOf(found->pCertInfo->NotBefore);
    details.notAfter = timeOf(found->pCertInfo->NotAfter);
    details.keyExposure.clear();
    return {};
}

// The stamp never differs from the stored one, so check() keeps the constructor's read and only
// compares its dates with the clock.
std::string clientCertificateStamp(const std::string&, const std::string&) { return {}; }

} // namespace vc::detail
