// The simulated HID library of the quick start: the hidapi functions the service uses, served
// by the device simulator (tools/simulator/simulator.py) instead of the USB hardware. Only the
// quick start's build of the service links it (valdorin-client-service-quickstart); the
// product links the system's hidapi.
//
// The simulator listens on a Unix socket of the kind SOCK_SEQPACKET, whose path is in the
// environment variable VC_HIDSIM_SOCKET. Every call that needs the simulator opens its own
// connection and sends one request message:
//
//   "E"  enumerate: the answer is "1" while the simulated reader is plugged in, else "0"; the
//        connection then ends.
//   "O"  open: the answer is "1" and the connection becomes the open device, or "0" (unplugged)
//        and the connection ends.
//
// On an open device each message is one report: the simulator sends input reports of 32 bytes
// (byte 0 unused, byte 1 the payload length, then the payload, as the reader sends them) and
// receives the output reports that hid_write is given, without the report ID 0 (as the USB
// device receives them). The simulator never sends an empty message: the end of the connection
// is the reader's unplugging. A message longer than the caller's buffer is cut to the buffer,
// as hidapi does with a long report.
//
// Without the variable, or with the simulator not listening, no reader is attached: the
// enumeration is empty, and one line on standard error says why.
#include <hidapi.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr unsigned short kVendorId = 0x0744;
constexpr unsigned short kProductId = 0x001D;
constexpr unsigned short kUsagePage = 0xFF00; // vendor-defined
constexpr unsigned short kUsage = 1;
constexpr char kPath[] = "hidsim:reader";
constexpr char kSocketVariable[] = "VC_HIDSIM_SOCKET";
// How long an enumeration or an open waits for the simulator's answer.
constexpr int kAnswerSeconds = 2;
// Room for one error text, with its terminating zero.
constexpr std::size_t kErrorSize = 160;

} // namespace

struct hid_device_ {
    int fd = -1;
    bool nonblocking = false;
    // A write and a read may fail at once on two tasks; the lock keeps their texts whole. The
    // caller reads the text only while no other call is in progress on the device.
    std::mutex errorLock;
    wchar_t error[kErrorSize] = {};
};

namespace {

// The error text of enumeration and opening (hid_error(nullptr)).
std::mutex globalErrorLock;
wchar_t globalError[kErrorSize] = {};

// The texts are ASCII; each byte becomes one wide character, cut to the buffer.
void setText(wchar_t (&out)[kErrorSize], std::string_view text) {
    std::size_t n = text.size() < kErrorSize - 1 ? text.size() : kErrorSize - 1;
    for (std::size_t i = 0; i < n; ++i) out[i] = wchar_t(static_cast<unsigned char>(text[i]));
    out[n] = L'\0';
}

void setDeviceError(hid_device* dev, std::string_view text) {
    std::lock_guard<std::mutex> guard(dev->errorLock);
    setText(dev->error, text);
}

void setGlobalError(std::string_view text) {
    std::lock_guard<std::mutex> guard(globalErrorLock);
    setText(globalError, text);
}

// Says once per process why no simulated reader can be found.
void tellOnce(const std::string& why) {
    static std::atomic<bool> told{false};
    if (told.exchange(true)) return;
    std::string line = "hidsim: " + why + "\n";
    (void)!::write(2, line.data(), line.size());
}

// Connects to the simulator, sends one request and takes its one-byte answer. Returns the
// connection when the answer is "1", else -1 (the connection closed).
int ask(char request) {
    const char* path = std::getenv(kSocketVariable);
    if (path == nullptr || *path == '\0') {
        setGlobalError("no simulated reader: VC_HIDSIM_SOCKET is not set");
        tellOnce("VC_HIDSIM_SOCKET is not set, so no simulated document reader is attached; "
                 "start the service with scripts/run.sh");
        return -1;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof(address.sun_path)) {
        setGlobalError("no simulated reader: the socket path is too long");
        tellOnce(std::string("the socket path ") + path + " is longer than " +
                 std::to_string(sizeof(address.sun_path) - 1) +
                 " bytes; give the quick start a shorter --state folder");
        return -1;
    }
    std::memcpy(address.sun_path, path, std::strlen(path) + 1);

    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        setGlobalError(std::string("no simulated reader: socket: ") + std::strerror(errno));
        return -1;
    }
    timeval limit{kAnswerSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        int code = errno;
        ::close(fd);
        setGlobalError(std::string("no simulated reader: connect: ") + std::strerror(code));
        tellOnce(std::string("cannot reach the device simulator at ") + path + " (" +
                 std::strerror(code) + "); is tools/simulator/simulator.py running with --reader-socket?");
        return -1;
    }
    char answer[8];
    ssize_t n = -1;
    if (::send(fd, &request, 1, MSG_NOSIGNAL) == 1) {
        do {
            n = ::recv(fd, answer, sizeof answer, 0);
        } while (n < 0 && errno == EINTR);
    }
    if (n <= 0) {
        ::close(fd);
        setGlobalError("no simulated reader: the simulator did not answer");
        return -1;
    }
    if (n != 1 || answer[0] != '1') {
        ::close(fd);
        setGlobalError("the simulated reader is unplugged");
        return -1;
    }
    // From now on the connection is the device: reads wait without limit, as on the hardware.
    timeval none{0, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
    setGlobalError("");
    return fd;
}

wchar_t* copyWide(const wchar_t* text) {
    std::size_t n = std::wcslen(text) + 1;
    auto* out = static_cast<wchar_t*>(std::malloc(n * sizeof(wchar_t)));
    if (out != nullptr) std::wmemcpy(out, text, n);
    return out;
}

} // namespace

extern "C" {

int HID_API_EXPORT HID_API_CALL hid_init(void) { return 0; }

int HID_API_EXPORT HID_API_CALL hid_exit(void) { return 0; }

struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_enumerate(unsigned short vendor_id,
                                                                   unsigned short product_id) {
    if ((vendor_id != 0 && vendor_id != kVendorId) || (product_id != 0 && product_id != kProductId))
        return nullptr;
    int fd = ask('E');
    if (fd < 0) return nullptr;
    ::close(fd);

    auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
    if (info == nullptr) return nullptr;
    info->path = strdup(kPath);
    info->vendor_id = kVendorId;
    info->product_id = kProductId;
    info->serial_number = copyWide(L"SIM0001");
    info->release_number = 0x0100;
    info->manufacturer_string = copyWide(L"Valdorin quick start");
    info->product_string = copyWide(L"Simulated document reader");
    info->usage_page = kUsagePage;
    info->usage = kUsage;
    info->interface_number = 0;
    info->next = nullptr;
    info->bus_type = HID_API_BUS_USB;
    if (info->path == nullptr) {
        hid_free_enumeration(info);
        return nullptr;
    }
    return info;
}

void HID_API_EXPORT HID_API_CALL hid_free_enumeration(struct hid_device_info* devs) {
    while (devs != nullptr) {
        hid_device_info* next = devs->next;
        std::free(devs->path);
        std::free(devs->serial_number);
        std::free(devs->manufacturer_string);
        std::free(devs->product_string);
        std::free(devs);
        devs = next;
    }
}

HID_API_EXPORT hid_device* HID_API_CALL hid_open_path(const char* path) {
    if (path == nullptr || std::strcmp(path, kPath) != 0) {
        setGlobalError("no such simulated device");
        return nullptr;
    }
    int fd = ask('O');
    if (fd < 0) return nullptr;
    auto* dev = new (std::nothrow) hid_device;
    if (dev == nullptr) {
        ::close(fd);
        return nullptr;
    }
    dev->fd = fd;
    return dev;
}

int HID_API_EXPORT HID_API_CALL hid_set_nonblocking(hid_device* dev, int nonblock) {
    dev->nonblocking = nonblock != 0;
    return 0;
}

int HID_API_EXPORT HID_API_CALL hid_write(hid_device* dev, const unsigned char* data, size_t length) {
    if (length == 0) {
        setDeviceError(dev, "an output report needs at least its report ID");
        return -1;
    }
    // Report ID 0 (no numbered reports) is not sent to the device.
    const unsigned char* report = data[0] == 0 ? data + 1 : data;
    std::size_t size = data[0] == 0 ? length - 1 : length;
    ssize_t n;
    do {
        n = ::send(dev->fd, report, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        int code = errno;
        setDeviceError(dev, code == EPIPE || code == ECONNRESET
                                ? std::string("the simulated reader was unplugged")
                                : std::string("write: ") + std::strerror(code));
        return -1;
    }
    return int(length);
}

int HID_API_EXPORT HID_API_CALL hid_read(hid_device* dev, unsigned char* data, size_t length) {
    if (length == 0) return 0;
    ssize_t n;
    do {
        n = ::recv(dev->fd, data, length, dev->nonblocking ? MSG_DONTWAIT : 0);
    } while (n < 0 && errno == EINTR);
    if (n > 0) return int(n);
    int code = n < 0 ? errno : 0;
    if (code == EAGAIN || code == EWOULDBLOCK) return 0;
    setDeviceError(dev, n == 0 ? std::string("the simulated reader was unplugged")
                               : std::string("read: ") + std::strerror(code));
    return -1;
}

void HID_API_EXPORT HID_API_CALL hid_close(hid_device* dev) {
    if (dev == nullptr) return;
    ::close(dev->fd);
    delete dev;
}

HID_API_EXPORT const wchar_t* HID_API_CALL hid_error(hid_device* dev) {
    if (dev != nullptr) return dev->error;
    std::lock_guard<std::mutex> guard(globalErrorLock);
    return globalError;
}

} // extern "C"
