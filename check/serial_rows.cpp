/*
 * Builds the rows on serial ports: one lists the ports of the machine, then one follows for each
 * of the two configured devices. checkSerial first decides the rows that need no port opened, then
 * has startProbe run a detached thread for each device still undecided and waits for them under
 * one shared deadline. probePort opens, reads back, restores and closes the port, and its row
 * comes back through a Probe, whose lock guards the row and the done flag. A thread that misses
 * the deadline goes on alone, and the returned findings mark it as outstanding.
 */
#include "checks.hpp"

#include "serial_port.hpp"
#include "version.hpp"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vc::check {

// Gives each ID as lower-case hex padded to four digits: 0x1a2 is written as "1a2", which lacks
// one digit, and becomes "01a2".
std::string usbIdText(std::uint16_t vendorID, std::uint16_t productID) {
    auto hex4 = [](std::uint16_t value) {
        char digits[8];
        auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value, 16);
        std::string text(digits, ec == std::errc() ? end : digits);
        // The min keeps the unsigned subtraction from wrapping round, whatever the length of the
        // text.
        return std::string(4 - std::min<std::size_t>(4, text.size()), '0') + text;
    };
    return hex4(vendorID) + ":" + hex4(productID);
}

namespace {

// One port opened with the service's settings, read back, its previous settings put back and
// closed. Runs on a thread of its own: it always restores and closes what it opened, also when
// the check no longer waits for its row.
Row probePort(const std::string& id, const std::string& what, const std::string& port,
              const ServiceFindings& service, const SerialCheckDeps& deps) {
    std::unique_ptr<SerialPort> opened;
    if (Error err = deps.open(port, opened)) {
        // A port in use is the expected state while the service runs, so it counts as Ok. With the
        // service stopped the same error falls through to the next test, which blames another
        // program. A process ID of 0 is left out of the text.
        if (deps.inUse(err) && service.running)
            return {id, Status::Ok,
                    port + " is held by the service " + kServiceName +
                        (service.processId ? ", process " + decimal(service.processId) : std::string()) +
                        " (it holds the port while it runs)",
                    ""};
        if (deps.inUse(err))
            return {id, Status::Error, err.message(),
                    "close the program that holds " + port + " (a terminal, the maker's tool, another copy of the service)"};
        return {id, Status::Error, err.message(), "check the " + what + "'s cable and driver and the port name"};
    }
    std::string settings;
    // The read must come before the restore, or it would show the port's previous settings.
    // Restore and close both run whatever the read gave, and the restore needs the port still
    // open.
    Error readBack = deps.readBack(*opened, settings);
    Error restored = opened->restoreSettings();
    Error closed = opened->close();
    // The row has room for one failure: a failed read back hides a failed close, and that hides a
    // failed restore. The restore alone gives a Warning, since the port has then already worked
    // with the service's settings.
    if (readBack)
        return {id, Status::Error, port + " opened, but its settings cannot be read back: " + readBack.message(),
                "update or replace the adapter's driver"};
    if (closed)
        return {id, Status::Error, port + " opened (" + settings + "), but closing it failed: " + closed.message(),
                "unplug and plug in the adapter"};
    if (restored)
        return {id, Status::Warning,
                port + " opened with the service's settings and read back: " + settings +
                    "; its previous settings could not be put back: " + restored.message(),
                "unplug and plug in the adapter if another program needs its own settings on this port"};
    return {id, Status::Ok,
            port + " opened with the service's settings and read back: " + settings + "; its previous settings put back",
            ""};
}

// A probe running on its own thread; the row arrives when it ends.
struct Probe {
    std::mutex lock;
    std::condition_variable ended;
    // Set together with row under the lock, so a waiter that sees true finds the row filled; it
    // also tells a real end from a spurious wake-up.
    bool done = false;
    Row row;
};

std::shared_ptr<Probe> startProbe(const std::string& id, const std::string& what, const std::string& port,
                                  const ServiceFindings& service, const SerialCheckDeps& deps) {
    auto probe = std::make_shared<Probe>();
    // Captured by value, because the thread may outlive what the caller's references point to. The
    // shared pointer keeps the Probe alive until both sides have let go of it.
    std::thread([probe, id, what, port, service, deps] {
        Row row = probePort(id, what, port, service, deps);
        // Locked only once the probe has ended. Held during a blocking open, the lock would keep
        // checkSerial waiting past its deadline, since wait_until must take it again before it
        // returns.
        std::lock_guard<std::mutex> guard(probe->lock);
        probe->row = std::move(row);
        probe->done = true;
        probe->ended.notify_all();
    }).detach();
    return probe;
}

} // namespace

SerialFindings checkSerial(const ConfigFindings& config, const ServiceFindings& service, std::vector<Row>& rows,
                           SerialCheckDeps deps) {
    const Config& c = config.conf;
    std::string found;
    for (const SerialPortInfo& p : deps.listPorts()) {
        // With all details an entry reads like "COM3 (adapter, USB 01a2:00b3, serial 77) [code
        // reader]"; what the port does not tell is left out together with its comma.
        std::string entry = p.name;
        std::string details = p.description;
        if (p.vendorID && p.productID)
            details += (details.empty() ? "" : ", ") + std::string("USB ") + usbIdText(*p.vendorID, *p.productID);
        if (!p.serialNumber.empty()) details += (details.empty() ? "" : ", ") + std::string("serial ") + p.serialNumber;
        if (!details.empty()) entry += " (" + details + ")";
        if (c.codeReader.enabled && sameSerialPort(c.codeReader.port, p.name)) entry += " [code reader]";
        if (c.irtemp.enabled && sameSerialPort(c.irtemp.port, p.name)) entry += " [thermometer]";
        found += (found.empty() ? "" : "; ") + entry;
    }
    rows.push_back({"serial.ports", Status::Ok, found.empty() ? "no serial ports found" : found, ""});

    struct Device {
        std::string id, section, what;
        bool enabled;
        std::string port;
        std::shared_ptr<Probe> probe;
        std::optional<Row> row; // decided without a probe
    };
    // The code reader must stay first: the test for a shared port compares with devices[0], and
    // the rows are added in this order.
    Device devices[] = {{"serial.codeReader", "codeReader", "code reader", c.codeReader.enabled, c.codeReader.port, {}, {}},
                        {"serial.irtemp", "irtemp", "thermometer", c.irtemp.enabled, c.irtemp.port, {}, {}}};
    for (Device& d : devices) {
        // The first match decides. A shared port is reported on the second device alone: the code
        // reader is still probed, while a second probe of the same port would collide with the
        // first. A code reader that is not enabled claims no port.
        if (!config.loaded)
            d.row = Row{d.id, Status::Skipped, "not checked: the configuration file cannot be read", ""};
        else if (!d.enabled)
            d.row = Row{d.id, Status::Skipped, "not checked: [" + d.section + "] is not enabled", ""};
        else if (d.port.empty())
            d.row = Row{d.id, Status::Skipped,
                        "not tried: [" + d.section + "] names no port (see config." + d.section + ".port)", ""};
        else if (&d != &devices[0] && devices[0].enabled && sameSerialPort(devices[0].port, d.port))
            d.row = Row{d.id, Status::Error,
                        (devices[0].port == d.port ? d.port + " is [codeReader]'s port too"
                                                   : d.port + " and [codeReader]'s " + devices[0].port +
                                                         " name one port") +
                            ": the service opens it for one device, and the other finds it in use for as long "
                            "as it runs",
                        "give each device its own port"};
    }
    // Both opens at once, under one time limit: a port whose open blocks (a Bluetooth serial
    // port waits for its device) holds the check no longer than the limit.
    for (Device& d : devices)
        if (!d.row) d.probe = startProbe(d.id, d.what, d.port, service, deps);
    const auto deadline = std::chrono::steady_clock::now() + deps.limit;
    SerialFindings out;
    for (Device& d : devices) {
        if (d.probe) {
            std::unique_lock<std::mutex> guard(d.probe->lock);
            // The deadline is common to both devices, so two blocked opens do not add up. Even
            // when the first has used up the time, wait_until still tests done, and a second probe
            // that has ended is still read.
            if (d.probe->ended.wait_until(guard, deadline, [&] { return d.probe->done; })) {
                d.row = d.probe->row;
            } else {
                // The probe goes on by itself and puts back and closes the port should the
                // open still succeed; what it finds then is not reported.
                out.outstanding = true;
                d.row = Row{d.id, Status::Error,
                            "opening " + d.port + " did not end within " + std::to_string(deps.limit.count() / 1000) +
                                " s; the service's open of this port waits the same way, and its " + d.what +
                                " task reads nothing meanwhile",
                            "switch the device on or bring it in range (a Bluetooth serial port waits for its "
                            "device), or check the adapter's driver"};
            }
        }
        // By now each device has its row: decided beforehand, copied from its probe or made at the
        // timeout.
        if (!d.port.empty() && d.row->status != Status::Skipped) d.row->members.push_back({"port", jsonText(d.port)});
        rows.push_back(*d.row);
    }
    return out;
}

} // namespace vc::check
