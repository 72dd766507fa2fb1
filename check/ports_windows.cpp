#include "checks.hpp"

#include "serial_port.hpp"
#include "text_conv.hpp"

#include <windows.h>
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>

namespace vc::check {

namespace {

// A text property of a device; empty when it has none.
std::string deviceText(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    wchar_t buffer[512] = {};
    DWORD type = 0;
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, reinterpret_cast<BYTE*>(buffer),
                                             sizeof buffer - sizeof(wchar_t), nullptr))
        return {};
    if (type != REG_SZ && type != REG_MULTI_SZ) return {};
    return narrow(std::wstring_view(buffer)); // a multi-string's first entry
}

// The device's port name ("COM7") from its device key.
std::string portName(HDEVINFO set, SP_DEVINFO_DATA& device) {
    HKEY key = ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) return {};
    wchar_t buffer[64] = {};
    DWORD size = sizeof buffer - sizeof(wchar_t), type = 0;
    LONG status = ::RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    ::RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) return {};
    return narrow(std::wstring_view(buffer));
}

} // namespace

std::vector<SerialPortInfo> listSerialPorts() {
    std::vector<SerialPortInfo> out;
    HDEVINFO set = ::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return out;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        SerialPortInfo info;
        info.name = portName(set, device);
        if (info.name.empty() || !info.name.starts_with("COM")) continue; // printer ports (LPT)
        info.description = deviceText(set, device, SPDRP_FRIENDLYNAME);
        wchar_t instance[512] = {};
        std::string instanceID;
        if (::SetupDiGetDeviceInstanceIdW(set, &device, instance, 511, nullptr)) instanceID = narrow(std::wstring_view(instance));
        UsbIds ids = parseUsbIds(deviceText(set, device, SPDRP_HARDWAREID), instanceID);
        info.vendorID = ids.vendorID;
        info.productID = ids.productID;
        info.serialNumber = ids.serialNumber;
        out.push_back(std::move(info));
    }
    ::SetupDiDestroyDeviceInfoList(set);
    std::sort(out.begin(), out.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.name < b.name; });
    return out;
}

bool serialPortExists(const std::string& name) {
    std::string device = name;
    if (device.starts_with("\\\\.\\")) device.erase(0, 4);
    wchar_t target[1024];
    if (::QueryDosDeviceW(widen(device).c_str(), target, 1024) != 0) return true;
    // Not a DOS device name the object manager knows (Wine maps its COM ports outside it): the
    // device exists unless opening it finds nothing. Opened and closed at once, as the serial
    // rows do after this.
    HANDLE h = ::CreateFileW(widen(serialDevicePath(name)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        ::CloseHandle(h);
        return true;
    }
    DWORD code = ::GetLastError();
    return code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND && code != ERROR_INVALID_NAME;
}

} // namespace vc::check

namespace vc::check {

bool sameSerialPort(const std::string& a, const std::string& b) {
    // Device names are not case-sensitive: COM3, com3 and \\.\COM3 are one port.
    const std::string x = serialDevicePath(a), y = serialDevicePath(b);
    return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](char p, char q) {
               return std::tolower(static_cast<unsigned char>(p)) == std::tolower(static_cast<unsigned char>(q));
           });
}

} // namespace vc::check
