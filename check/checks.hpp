#pragma once
// The checks, each adding its rows. They run in this order, each seeing what the ones before
// it found.
#include "client_certificate.hpp"
#include "config.hpp"
#include "config_source.hpp"
#include "hid_layer.hpp"
#include "http.hpp"
#include "rows.hpp"

#include "serial_port.hpp"
#include "url_ref.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vc::check {

// What the configuration check found, for the checks after it.
struct ConfigFindings {
    bool loaded = false; // the service could read the file
    Config conf;          // the effective settings (defaults where the file supplies none)
    std::string endpoint; // the report endpoint; empty when serverURL is not usable
};

// The known name nearest to an unknown one (letters compared without regard to case), or
// nothing when none is close enough to be a likely typo.
std::optional<std::string> nearestName(std::string_view name, const std::vector<std::string>& known);

// config.file, one row per setting, config.names, with the service's own loader and rules; when
// the file cannot be read, the other rows are skipped.
ConfigFindings checkConfiguration(const ConfigSource& source, std::vector<Row>& rows);

// The parts of a serverURL that the service drops (it keeps only scheme, host and port), for
// people: "the path /x and the query ?a=b"; empty when none (a path "/" counts as none).
std::string droppedServerURLParts(const UrlReference& url);

// A key line whose value the reader cut at an inline comment ("#" or ";").
struct CutValue {
    std::string section, key;
    std::string line;    // the whole line, blanks around it removed
    std::string written; // its value as written, comment included
};
// Such lines of a configuration file's text: per key only its last line, the one that counts.
std::vector<CutValue> cutValues(std::string_view text);

// config.example.ini's values, which the Debian package installs: a desk that keeps them posts
// to itself, as the same desk as every other one that keeps them.
inline constexpr std::string_view kExampleServerURL = "http://127.0.0.1:8080";
inline constexpr std::string_view kExampleClientID = "workstation-1";

// Adds to a setting's row what the service reads differently from what was written: a value cut
// at an inline comment (cuts: the file's), an example value still in place.
void checkReading(const ConfigSetting& setting, const Config& conf, const std::vector<CutValue>& cuts, Row& row);

// What the installed service does while config.ini holds an example value, and how to start it
// once it is set (Linux: the package's unit stays stopped; Windows: it runs with it).
std::string exampleValueEffect();
std::string startAfterSettingText();

// Whether two serial port names name one port (ttyS0 and /dev/ttyS0; COM3, com3 and \\.\COM3).
bool sameSerialPort(const std::string& a, const std::string& b);

// What the service check found.
struct ServiceFindings {
    bool installed = false;      // the service is registered (Windows) or has a unit (Linux)
    bool running = false;        // the installed service is running now
    unsigned long processId = 0; // its process while it runs; 0 when unknown
};
// service and its further rows (Windows: state, start type, program, its command line's
// quoting, folder, who may change the configuration file `config` names, event source; both:
// recovery actions).
ServiceFindings checkService(const ConfigSource& config, std::vector<Row>& rows);
// One recovery action of a Windows service (SC_ACTION) and its delay.
struct RecoveryAction {
    enum class Kind { None, Restart, Reboot, RunCommand };
    Kind kind = Kind::None;
    unsigned long delayMs = 0;
};
// The service.recovery row's words for the service manager's failure actions and reset period.
std::string recoveryText(const std::vector<RecoveryAction>& actions, unsigned long resetSeconds);

// The ids checkService gives, in order.
std::vector<std::string> serviceRowIds();

// One entry of the service's own log.
struct ServiceLogEntry {
    enum class Level { Info, Warning, Error };
    Level level = Level::Info;
    std::string time; // as the log gives it (RFC 3339 where it can)
    std::string text;
};
// What the service's log of the last day holds.
struct ServiceLogSummary {
    std::string source;              // for people: "the journal of valdorin-client.service"
    unsigned long entries = 0, errors = 0, warnings = 0;
    std::optional<ServiceLogEntry> latestError;
    bool limited = false;            // only the newest kServiceLogEntries entries were read
    std::string note;                // for people, after the counts; may be empty
};
// How far back the service.log row reads, and how much of it.
inline constexpr std::chrono::hours kServiceLogPeriod{24};
inline constexpr unsigned long kServiceLogEntries = 5000;
inline constexpr std::size_t kServiceLogBytes = std::size_t(4) << 20;
// The latest error's text is cut after this many bytes.
inline constexpr std::size_t kServiceLogTextBytes = 400;

// The systemd unit of the Linux package, whose journal is the service's log there.
inline constexpr const char* kServiceUnit = "valdorin-client.service";
// Where an administrator reads the service's log on this platform.
const char* serviceLogCommand();

// Counts one entry, the newest last.
void addServiceLogEntry(ServiceLogEntry entry, ServiceLogSummary& summary);
// The journal's lines of the service's unit (journalctl -o short-iso) as entries: the service
// writes "I: ", "W: " or "E: " before each message; lines journalctl adds ("-- ...") are
// skipped. Nothing when the output says the journal could not be read; why then says so.
std::optional<ServiceLogSummary> summarizeJournal(std::string_view output, std::string& why);
// The service.log row from what the log holds.
Row serviceLogRow(const ServiceLogSummary& summary);
// service.log: the service's own log of the last kServiceLogPeriod (Windows: the Application
// event log, source valdorin-client; Linux: the journal of the unit), skipped with its reason
// when it cannot be read.
void checkServiceLog(const ServiceFindings& service, std::vector<Row>& rows);

// A certificate time as the TLS library writes it ("Dec 28 08:22:04 2026 GMT" from OpenSSL,
// "2026-12-28 08:22:04 GMT" from the library's own reader on Windows); nothing for another form.
std::optional<std::chrono::sys_seconds> parseCertificateTime(std::string_view text);

// A certificate this close to its end gets a warning.
inline constexpr long long kCertificateWarningDays = 30;

// Whole days from now to notAfter, rounded down (negative once expired).
long daysLeft(std::chrono::sys_seconds notAfter, std::chrono::system_clock::time_point now);
// The members notAfter (RFC 3339, returned as written) and daysLeft of a certificate's row.
std::string addExpiryMembers(std::chrono::sys_seconds notAfter, long days, Row& row);

// Adds a certificate's expiry to its row: members notAfter (RFC 3339) and daysLeft (whole days
// from now, negative once expired), and a warning when fewer than kCertificateWarningDays are
// left. what names the certificate for people ("the server's certificate").
void addExpiry(std::chrono::sys_seconds notAfter, std::chrono::system_clock::time_point now, const std::string& what,
               Row& row);

// The same from the TLS library's certificate fields ("Expire date: ..."); nothing is added
// when they hold no expiry the check can read.
void checkCertificateExpiry(const std::vector<std::string>& fields, std::chrono::system_clock::time_point now,
                            Row& row);

// server.* rows: resolve, connect, TLS and certificate with the service's own client settings;
// with sendHealth one real health report.
void checkServer(const ConfigFindings& config, bool sendHealth, std::vector<Row>& rows);
// The handshake the service makes with the configured server: its certificate rule and, when
// it has one, the desk's certificate.
HttpPost serverProbeRequest(const ConfigFindings& config, bool tls);

// What the client certificate's row found: the desk's certificate (clientCertificate,
// clientKey) as the service reads it, and a handshake with the server presenting it.
struct ClientCertificateFindings {
    bool configured = false;        // either setting given
    std::string key;                // clientKey, for the fix
    Error readError;                // the certificate or its key cannot be used
    Error expiredOrEarly;           // outside its validity now
    ClientCertificateDetails details;
    long daysLeft = 0;              // whole days to notAfter; negative once expired
    bool probed = false;            // a TLS handshake with the server was tried
    std::string notProbedWhy;       // otherwise why not
    std::optional<bool> requested;  // the server asked for a certificate; nothing when not told
    Error handshakeFailure;         // the server refused the handshake
    Error refusedAfterHandshake;    // the server refused the certificate after it (TLS 1.3)
};
// server.clientCertificate from the findings: found or not, subject, issuer, notAfter and the
// days left (a warning within 30 days, an error once expired), a key file others may read (a
// warning), and whether the server asked for the certificate and accepted it.
Row clientCertificateRow(const ClientCertificateFindings& findings);
// server.clientCertificate: the desk's certificate read as the service reads it and, for an https
// serverURL, presented to the server in a handshake of its own.
void checkClientCertificate(const ConfigFindings& config, std::vector<Row>& rows);

// One serial port of this machine.
struct SerialPortInfo {
    std::string name;         // what config.ini names it by: COM7, ttyUSB0
    std::string description;  // friendly name, maker and product; may be empty
    std::optional<std::uint16_t> vendorID, productID;
    std::string serialNumber;
};
// The machine's serial ports (SetupAPI on Windows, sysfs and /dev/serial/by-id on Linux).
std::vector<SerialPortInfo> listSerialPorts();
// Whether the configured port name names a device that exists on this machine now.
bool serialPortExists(const std::string& name);

// How long the opens of the configured serial ports may take together, like the 5 s of each
// network step.
inline constexpr std::chrono::milliseconds kSerialProbeLimit{5000};

// What the serial rows take from outside; the defaults are the service's own port code.
struct SerialCheckDeps {
    std::function<std::vector<SerialPortInfo>()> listPorts = listSerialPorts;
    std::function<Error(const std::string&, std::unique_ptr<SerialPort>&)> open =
        [](const std::string& name, std::unique_ptr<SerialPort>& port) { return openSerialPort(name, port); };
    std::function<Error(SerialPort&, std::string&)> readBack = readBackLineSettings;
    std::function<bool(const Error&)> inUse = serialPortInUse;
    std::chrono::milliseconds limit = kSerialProbeLimit;
};

struct SerialFindings {
    // A port's open had not ended when the limit passed: its probe still runs on a thread of
    // its own, so the program ends without running the destructors of its static objects.
    bool outstanding = false;
};

// serial.ports, and serial.codeReader and serial.irtemp: each enabled device's port opened with
// the service's line settings, read back, set back to what it had and closed, the two at once,
// within deps.limit.
SerialFindings checkSerial(const ConfigFindings& config, const ServiceFindings& service, std::vector<Row>& rows,
                           SerialCheckDeps deps = {});

// reader: the HID interface the service would take as its document reader, opened and closed.
void checkReader(const ConfigFindings& config, desko::HidBackend& backend, std::vector<Row>& rows);

// eventlog: one informational event through the service's event-log sink.
void writeTestEvent(std::vector<Row>& rows);

// This machine's name (Windows: the computer name, as %COMPUTERNAME%); empty when unknown.
std::string machineName();

// The ids of every row, in the order every run gives them on this platform.
std::vector<std::string> rowIds();

// The USB ids in a Windows device's hardware id ("USB\VID_0403&PID_6001&REV_0600",
// "FTDIBUS\COMPORT&VID_0403&PID_6001") and its serial number from the device instance id
// ("USB\VID_0403&PID_6001\A50285BI"; FTDI's "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000"). An
// instance id whose last part holds "&" was made up by Windows for a device without a serial
// number: no serial then.
struct UsbIds {
    std::optional<std::uint16_t> vendorID, productID;
    std::string serialNumber;
};
UsbIds parseUsbIds(std::string_view hardwareID, std::string_view instanceID);

// A number in decimal digits, as the rows write counts, codes and seconds.
std::string decimal(unsigned long value);

// "0403:6001", the vendor and product id as four hex digits each.
std::string usbIdText(std::uint16_t vendorID, std::uint16_t productID);

} // namespace vc::check
