// The desk's certificate from the machine store: a throwaway certificate with its key (the
// recorder's desk.p12) imported into LocalMachine\My of this prefix, found by its thumbprint as
// the service finds it, and presented to a server that requires it where Schannel can.
#include "client_certificate.hpp"
#include "posting.hpp"

#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vctest;

// Imports a PKCS #12 file (no password) into the machine's personal store for as long as it
// lives; thumbprint() is its SHA-1 thumbprint in hexadecimal digits.
class ImportedCertificate {
public:
    explicit ImportedCertificate(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        std::vector<BYTE> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (bytes.empty()) {
            why_ = "cannot read " + path;
            return;
        }
        CRYPT_DATA_BLOB blob{static_cast<DWORD>(bytes.size()), bytes.data()};
        HCERTSTORE imported = PFXImportCertStore(&blob, L"", CRYPT_MACHINE_KEYSET);
        if (!imported) {
            why_ = "PFXImportCertStore failed: " + std::to_string(GetLastError());
            return;
        }
        PCCERT_CONTEXT found = CertEnumCertificatesInStore(imported, nullptr);
        if (!found) {
            why_ = "the PKCS #12 file holds no certificate";
            CertCloseStore(imported, 0);
            return;
        }
        BYTE hash[20];
        DWORD size = sizeof hash;
        if (CertGetCertificateContextProperty(found, CERT_SHA1_HASH_PROP_ID, hash, &size)) {
            hash_.assign(hash, hash + size);
            static const char digits[] = "0123456789ABCDEF";
            for (DWORD i = 0; i < size; ++i) {
                thumbprint_ += digits[hash[i] >> 4];
                thumbprint_ += digits[hash[i] & 15];
            }
        }
        // Added without keeping its context, so that closing the store writes it (the service
        // opens the store on its own).
        HCERTSTORE machine = machineStore();
        if (!machine || !CertAddCertificateContextToStore(machine, found, CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
            why_ = "cannot add the certificate to LocalMachine\\My: " + std::to_string(GetLastError());
        if (machine) CertCloseStore(machine, 0);
        CertFreeCertificateContext(found);
        CertCloseStore(imported, 0);
    }
    ~ImportedCertificate() {
        if (hash_.empty()) return;
        HCERTSTORE machine = machineStore();
        if (!machine) return;
        CRYPT_HASH_BLOB blob{static_cast<DWORD>(hash_.size()), hash_.data()};
        if (PCCERT_CONTEXT c = CertFindCertificateInStore(machine, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                                          CERT_FIND_SHA1_HASH, &blob, nullptr))
            CertDeleteCertificateFromStore(c); // frees the context too
        CertCloseStore(machine, 0);
    }
    ImportedCertificate(const ImportedCertificate&) = delete;
    ImportedCertificate& operator=(const ImportedCertificate&) = delete;

    const std::string& why() const { return why_; }
    const std::string& thumbprint() const { return thumbprint_; }

private:
    static HCERTSTORE machineStore() {
        return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"My");
    }

    std::vector<BYTE> hash_;
    std::string why_;
    std::string thumbprint_;
};

// The recorder writes its files on the Linux side; Wine reaches them through drive Z:.
std::string p12Path(const Recorder& rec) { return "Z:" + rec.clientFile("desk.p12"); }

TEST_F(Posting, MachineStoreCertificateIsFoundByThumbprint) {
    ImportedCertificate imported(p12Path(rec));
    ASSERT_TRUE(imported.why().empty()) << imported.why();
    const std::string setting = "LocalMachine\\My\\" + imported.thumbprint();
    auto certificate = std::make_shared<const vc::ClientCertificate>(setting, "");
    vc::Error err = certificate->check();
    ASSERT_FALSE(err) << err.message();
    EXPECT_NE(certificate->details().subject.find("desk-1"), std::string::npos) << certificate->details().subject;
    EXPECT_NE(certificate->details().issuer.find("Check Test ca"), std::string::npos) << certificate->details().issuer;

    // A thumbprint of no certificate in the store, and a key file given on Windows.
    std::string absent = setting;
    absent.back() = absent.back() == '0' ? '1' : '0';
    vc::Error missing = vc::ClientCertificate(absent, "").check();
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing.message(), "clientCertificate " + absent +
                                     ": the machine's personal store holds no certificate with this thumbprint; "
                                     "enrol or import the desk's certificate there (certlm.msc, Personal), or "
                                     "correct the thumbprint");
    vc::Error keyGiven = vc::ClientCertificate(setting, "C:\\desk.key").check();
    ASSERT_TRUE(keyGiven);
    EXPECT_EQ(keyGiven.message().rfind("clientKey C:\\desk.key: leave clientKey empty on Windows", 0), 0u);

}

// Presented to a server that requires it (TLS 1.2: Wine 8's Schannel has no TLS 1.3).
TEST_F(Posting, MachineStoreCertificateIsPresented) {
    ImportedCertificate imported(p12Path(rec));
    ASSERT_TRUE(imported.why().empty()) << imported.why();
    auto certificate =
        std::make_shared<const vc::ClientCertificate>("LocalMachine\\My\\" + imported.thumbprint(), "");
    ASSERT_FALSE(certificate->check()) << certificate->check().message();
    checkCertificate = false;
    std::string id = uniqueClientId("ok");
    endpoint = rec.endpoint(Recorder::httpsBase(rec.mtls12Port), id);
    vc::Reporter(endpoint, checkCertificate, vc::kUserAgent, certificate).sendCode("XP1");
    auto got = rec.requests(id);
    if (got.empty() && underWine())
        GTEST_SKIP() << "Wine's Schannel does not present the machine store's certificate to a server that "
                        "requires one (" << (log.lines().empty() ? "nothing logged" : log.lines().front())
                     << "); what reaches libcurl is checked in HttpClientTls, the real handshake in "
                        "docs/real-windows.md";
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].client, "desk-1");
}

} // namespace
