// The survey of COM ports on Windows, opening none: opening a port can
// reset its line settings or take bytes meant for the program that uses
// it. SetupAPI's devices and registry keys, the device namespace's names,
// and under Wine the prefix's dosdevices folder, are all it reads.
#include <windows.h>
#include <initguid.h>
#include <devguid.h>
#include <devpkey.h>
#include <setupapi.h>
#include <cfgmgr32.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "serial/ComPortInterface.h"
#include "serial/PrintableAscii.h"
#include "serial/WindowsPorts.h"

namespace {

// UTF-16 from the system as printable ASCII: a character outside ASCII
// becomes '?', as every device's text is shown.
std::string Printable(const wchar_t* text, std::size_t length)
{
    std::string narrow;
    narrow.reserve(length);
    for (std::size_t i = 0; i < length && text[i] != L'\0'; ++i)
        narrow.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
    return PrintableAscii(narrow);
}

std::string Printable(const std::wstring& text)
{
    return Printable(text.c_str(), text.size());
}

// A text property of the device (the first string of a multi-string one).
std::string DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property)
{
    wchar_t buffer[512] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, reinterpret_cast<BYTE*>(buffer),
                                           sizeof buffer - sizeof(wchar_t), nullptr))
        return std::string();
    if (type != REG_SZ && type != REG_MULTI_SZ && type != REG_EXPAND_SZ)
        return std::string();
    return Printable(buffer, sizeof buffer / sizeof buffer[0] - 1);
}

std::string InstanceIdOf(DEVINST instance)
{
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    if (CM_Get_Device_IDW(instance, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS)
        return std::string();
    return Printable(id, MAX_DEVICE_ID_LEN);
}

// "PortName" in the device's own registry key: "COM3" (or "LPT1" in the
// same class).
std::string PortNameOf(HDEVINFO set, SP_DEVINFO_DATA& device)
{
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE)
        return std::string();
    wchar_t name[64] = {};
    DWORD size = sizeof name - sizeof(wchar_t);
    DWORD type = 0;
    std::string portName;
    if (RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) == ERROR_SUCCESS
        && type == REG_SZ)
        portName = Printable(name, size / sizeof(wchar_t));
    RegCloseKey(key);
    return portName;
}

void AddSetupApiPorts(const GUID& guid, DWORD flags, std::map<int, WindowsPort>& ports)
{
    HDEVINFO set = SetupDiGetClassDevsW(&guid, nullptr, nullptr, flags);
    if (set == INVALID_HANDLE_VALUE)
        return;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        const int number = ComNumberOf(PortNameOf(set, device));
        if (number == 0 || ports.count(number) != 0)
            continue;
        WindowsPort port;
        port.number = number;
        port.name = "COM" + std::to_string(number);
        port.source = PortSource::SetupApi;
        port.friendlyName = DeviceProperty(set, device, SPDRP_FRIENDLYNAME);
        port.details.driver = DeviceProperty(set, device, SPDRP_SERVICE);
        port.details.manufacturer = DeviceProperty(set, device, SPDRP_MFG);
        port.details.product = DeviceProperty(set, device, SPDRP_DEVICEDESC);
        port.target = DeviceProperty(set, device, SPDRP_PHYSICAL_DEVICE_OBJECT_NAME);
        port.instanceId = InstanceIdOf(device.DevInst);
        if (!UsbIdsOf(DeviceProperty(set, device, SPDRP_HARDWAREID), port.details.vendorId, port.details.productId))
            UsbIdsOf(port.instanceId, port.details.vendorId, port.details.productId);
        port.details.serialNumber = SerialOfInstanceId(port.instanceId);
        // An interface of a composite device (or a port on FTDI's bus): the
        // USB device above it has the serial number.
        DEVINST parent = 0;
        if (port.details.serialNumber.empty() && CM_Get_Parent(&parent, device.DevInst, 0) == CR_SUCCESS) {
            const std::string parentId = InstanceIdOf(parent);
            std::string vendor, product;
            if (UsbIdsOf(parentId, vendor, product))
                port.details.serialNumber = SerialOfInstanceId(parentId);
        }
        ports[number] = port;
    }
    SetupDiDestroyDeviceInfoList(set);
}

// Every name of the device namespace, double-NUL-terminated, or empty.
std::vector<std::wstring> DosDeviceNames()
{
    std::vector<wchar_t> buffer(1 << 16);
    for (int tries = 0; tries < 4; ++tries) {
        const DWORD length = QueryDosDeviceW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length != 0) {
            // Names one after another, each ended by a NUL, the list by another;
            // read within what the call wrote, whatever it wrote.
            std::vector<std::wstring> names;
            const wchar_t* const end = buffer.data() + std::min<std::size_t>(length, buffer.size());
            for (const wchar_t* name = buffer.data(); name < end && *name != L'\0';) {
                const std::size_t size = wcsnlen(name, static_cast<std::size_t>(end - name));
                names.emplace_back(name, size);
                name += size + 1;
            }
            return names;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            break;
        buffer.resize(buffer.size() * 4);
    }
    return {};
}

void AddDosDevices(std::map<int, WindowsPort>& ports)
{
    for (const std::wstring& name : DosDeviceNames()) {
        const int number = ComNumberOf(Printable(name));
        if (number == 0 || ports.count(number) != 0)
            continue;
        WindowsPort port;
        port.number = number;
        port.name = "COM" + std::to_string(number);
        port.source = PortSource::DosDevice;
        wchar_t target[512] = {};
        if (QueryDosDeviceW(name.c_str(), target, 511) != 0)
            port.target = Printable(target, 511);
        ports[number] = port;
    }
}

// Under Wine a COM name is a link in the prefix's dosdevices folder
// (dosdevices/com12 -> /dev/pts/3), which neither SetupAPI nor the device
// namespace need list: the folder is read, as a directory listing.
void AddWineLinks(std::map<int, WindowsPort>& ports)
{
    using DosFileName = wchar_t* (*)(const char*);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto dosFileName =
        kernel != nullptr ? reinterpret_cast<DosFileName>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_dos_file_name")))
                          : nullptr;
    if (dosFileName == nullptr)
        return;  // not Wine
    std::string prefix;
    if (const char* set = std::getenv("WINEPREFIX"); set != nullptr && *set != '\0')
        prefix = set;
    else if (const char* home = std::getenv("HOME"); home != nullptr)
        prefix = std::string(home) + "/.wine";
    else
        return;
    wchar_t* folder = dosFileName((prefix + "/dosdevices").c_str());
    if (folder == nullptr)
        return;
    const std::wstring pattern = std::wstring(folder) + L"\\com*";
    HeapFree(GetProcessHeap(), 0, folder);
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const int number = ComNumberOf(Printable(found.cFileName, MAX_PATH));
        if (number == 0 || ports.count(number) != 0)
            continue;
        WindowsPort port;
        port.number = number;
        port.name = "COM" + std::to_string(number);
        port.source = PortSource::WineLink;
        port.target = "dosdevices\\" + Printable(found.cFileName, MAX_PATH);
        ports[number] = port;
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace

std::vector<WindowsPort> SurveyWindowsPorts()
{
    std::map<int, WindowsPort> ports;
    AddSetupApiPorts(GUID_DEVCLASS_PORTS, DIGCF_PRESENT, ports);
    AddSetupApiPorts(COM_PORT_INTERFACE, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, ports);
    AddDosDevices(ports);
    AddWineLinks(ports);
    std::vector<WindowsPort> listed;
    for (auto& [number, port] : ports)
        listed.push_back(std::move(port));
    return listed;
}
