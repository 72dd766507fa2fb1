#pragma once
// Test helpers around the recording server (tests/integration/recorder.py) that the test run
// starts beside the tests, and a log sink that keeps what the code under test logs.
#include "log.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vctest {

struct RecordedRequest {
    std::string scheme; // "http" or "https"
    std::string raw;    // request line, header lines, blank line and body, as received
    long connection = 0; // the connection it came on: equal numbers, the same connection
    bool resumed = false; // that connection's TLS handshake resumed an earlier session
    std::string client;   // the common name of the client's certificate; empty when it gave none

    std::string head() const; // up to and including the blank line
    std::string requestLine() const;
    std::string method() const;
    std::string body() const;
    std::optional<std::string> header(std::string_view name) const;
};

struct Recorder {
    int httpPort = 0;
    int httpsPort = 0;
    // HTTPS servers that each offer one TLS version alone.
    int tls10Port = 0;
    int tls11Port = 0;
    int tls12Port = 0;
    int tls13Port = 0;
    // HTTPS servers that require a client certificate signed by the recorder's throwaway CA:
    // the default TLS versions, and TLS 1.2 alone.
    int mtlsPort = 0;
    int mtls12Port = 0;
    // The folder of that CA's files: ca.pem, desk.pem and desk.key (a desk's certificate, common
    // name "desk-1"), other.key (the key of another certificate), expired.pem and expired.key;
    // desk.p12 (the desk's certificate with its key, no password).
    std::string clientFiles;
    std::string clientFile(const std::string& name) const { return clientFiles + "/" + name; }

    // Finds the recorder of this test run (VC_RECORDER_STATE names its state directory).
    // Returns an empty text on success, else what went wrong.
    static std::string connect(Recorder& out);

    std::string httpBase() const { return "http://127.0.0.1:" + std::to_string(httpPort); }
    std::string httpsBase() const { return "https://127.0.0.1:" + std::to_string(httpsPort); }
    static std::string httpsBase(int port) { return "https://127.0.0.1:" + std::to_string(port); }
    // The report endpoint as the service forms it, with this client id.
    std::string endpoint(const std::string& base, const std::string& clientId) const {
        return base + "/api/dpnetwork?clientId=" + clientId;
    }
    // Everything the recorder kept for this client id, in arrival order.
    std::vector<RecordedRequest> requests(const std::string& clientId) const;
};

// A client id unique to this test and run; the recorder answers by the mode before the "-".
std::string uniqueClientId(const std::string& mode);

// True when the tests run on the Windows build under Wine.
bool underWine();

// Sets or removes a variable of this process's environment (seen by the HTTP library).
void setEnvironment(const std::string& name, const std::string& value);
void unsetEnvironment(const std::string& name);

} // namespace vctest
