/*
 * Lists the present COM port interfaces through SetupAPI and reads, for each one, its description,
 * its PortName registry value and its parent's enumerator as the bus, all converted to UTF-8.
 * Property and registry texts go through fixed buffers and end at the first NUL. DeviceInfoSet
 * holds the device information set, so every return from scan() destroys it. devicePath() and
 * probe() need no scan: they build \\.\COMn from the number alone and open it with CreateFileA.
 */
#include "serial/setupapiportinventory.h"

#include "serial/deviceid.h"

#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// GUID_DEVINTERFACE_COMPORT; not every SDK's headers define it.
const GUID kComPortInterface = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

// Room for every property and registry text read here; a longer value does not fit and reads as
// empty or cut at the buffer's end.
constexpr std::size_t kTextBufferSize = 1024;
constexpr const char *kPortNameValue = "PortName";
// Appending the number gives "\\.\COM3" for port 3.
constexpr const char *kDevicePathPrefix = "\\\\.\\COM";

using TextBuffer = std::array<char, kTextBufferSize>;

// The text up to the first NUL, or all of it when there is none.
std::string textUpToNul(const char *data, std::size_t size)
{
    // Without a NUL the whole buffer is taken, so a full buffer still gives a bounded string.
    const char *end = std::find(data, data + size, '\0');
    return std::string(data, end);
}

// The ANSI code page's text as UTF-8; nothing when it does not convert.
std::string ansiToUtf8(const std::string &text)
{
    // An empty text returns early, because a conversion call with length 0 fails.
    if (text.empty())
        return {};
    const int ansiLength = static_cast<int>(text.size());
    // The first call passes no output buffer and only measures; the second call below fills a
    // buffer of exactly that size. The lengths are explicit, so no terminating NUL is counted or
    // copied.
    const int wideLength = MultiByteToWideChar(CP_ACP, 0, text.data(), ansiLength, nullptr, 0);
    if (wideLength <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), ansiLength, wide.data(), wideLength);
    // The same measure-then-fill pattern, from UTF-16 to UTF-8.
    const int utf8Length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (utf8Length <= 0)
        return {};
    std::string utf8(static_cast<std::size_t>(utf8Length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, utf8.data(), utf8Length, nullptr,
                        nullptr);
    return utf8;
}

// Destroys the device information set however the scan ends.
class DeviceInfoSet
{
public:
    // Takes ownership of a set that SetupDiGetClassDevsA created successfully.
    explicit DeviceInfoSet(HDEVINFO set) : m_set(set) {}
    ~DeviceInfoSet() { SetupDiDestroyDeviceInfoList(m_set); }
    // Copying is deleted, so one set is never destroyed twice.
    DeviceInfoSet(const DeviceInfoSet &) = delete;
    DeviceInfoSet &operator=(const DeviceInfoSet &) = delete;

    HDEVINFO handle() const { return m_set; }

private:
    HDEVINFO m_set = INVALID_HANDLE_VALUE;
};

std::string devicePropertyString(HDEVINFO set, SP_DEVINFO_DATA &device, DWORD property)
{
    // The zero-filled buffer makes a property that cannot be read come out as "".
    TextBuffer buffer{};
    DWORD type = 0;
    DWORD requiredSize = 0;
    // A property that cannot be read leaves the buffer empty.
    SetupDiGetDeviceRegistryPropertyA(set, &device, property, &type,
                                      reinterpret_cast<PBYTE>(buffer.data()),
                                      static_cast<DWORD>(buffer.size()), &requiredSize);
    return textUpToNul(buffer.data(), buffer.size());
}

std::string deviceIdString(DEVINST device)
{
    // The reported size excludes the terminator, so the buffer below gets one extra zeroed byte.
    ULONG length = 0;
    if (CM_Get_Device_ID_Size(&length, device, 0) != CR_SUCCESS)
        return {};
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    if (CM_Get_Device_IDA(device, buffer.data(), static_cast<ULONG>(buffer.size()), 0) !=
        CR_SUCCESS)
        return {};
    return textUpToNul(buffer.data(), buffer.size());
}

// "PortName" of the device's hardware key; empty when the key or the value cannot be read.
std::string portName(HDEVINFO set, SP_DEVINFO_DATA &device)
{
    // The key is checked against null and against INVALID_HANDLE_VALUE, so either failure result
    // gives an empty name.
    const HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == nullptr || key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE))
        return {};
    TextBuffer buffer{};
    DWORD type = 0;
    // On input this is the buffer's capacity; on success RegQueryValueExA sets it to the number of
    // bytes written.
    DWORD size = static_cast<DWORD>(buffer.size());
    const LONG result = RegQueryValueExA(key, kPortNameValue, nullptr, &type,
                                         reinterpret_cast<LPBYTE>(buffer.data()), &size);
    // The key is closed before the result is checked, so no return path leaves it open.
    RegCloseKey(key);
    // On failure the buffer's contents are undefined.
    if (result != ERROR_SUCCESS)
        return {};
    return textUpToNul(buffer.data(), buffer.size());
}

// The enumerator of the device's parent ("USB" for a USB adapter).
std::string busName(DEVINST device)
{
    // For a USB adapter the parent's ID is like "USB\VID_0403&PID_6001\A50285BI", which yields
    // "USB".
    DEVINST parent = 0;
    if (CM_Get_Parent(&parent, device, 0) != CR_SUCCESS)
        return {};
    return enumeratorOfDeviceId(deviceIdString(parent));
}

// The device of the interface, or nothing when SetupAPI cannot describe it.
bool readInterfaceDevice(HDEVINFO set, SP_DEVICE_INTERFACE_DATA &interfaceData,
                         SP_DEVINFO_DATA &device)
{
    // cbSize must be set before SetupAPI fills the record.
    device = {};
    device.cbSize = sizeof(SP_DEVINFO_DATA);
    DWORD requiredSize = 0;
    // With no buffer this call is expected to fail with ERROR_INSUFFICIENT_BUFFER and report the
    // needed size; any other outcome means the interface has no detail to read.
    SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, nullptr, 0, &requiredSize, &device);
    if (requiredSize == 0 || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return false;

    // The detail record is variable-sized: its header followed by the device path.
    std::vector<unsigned char> block(
        std::max<std::size_t>(requiredSize, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)), 0);
    // cbSize holds the fixed header size, not the block's size; the header is written with memcpy
    // into the first field of the raw bytes.
    const DWORD detailSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    std::memcpy(block.data(), &detailSize, sizeof(detailSize));
    auto *detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(block.data());
    // The second call fills the detail record and, through device, the SP_DEVINFO_DATA that the
    // property reads need.
    return SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, detail, requiredSize,
                                            &requiredSize, &device) != FALSE;
}

} // namespace

std::optional<std::vector<PortInfo>> SetupApiPortInventory::scan()
{
    // DIGCF_PRESENT restricts the set to devices that are plugged in now.
    const HDEVINFO handle = SetupDiGetClassDevsA(&kComPortInterface, nullptr, nullptr,
                                                 DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    // A set that cannot be created means the inventory cannot be read, which differs from an empty
    // list.
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const DeviceInfoSet set(handle);

    std::vector<PortInfo> ports;
    // Indexes rise from 0 until enumeration fails, so ports come out in SetupAPI's order.
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);
        if (!SetupDiEnumDeviceInterfaces(set.handle(), nullptr, &kComPortInterface, index,
                                         &interfaceData))
            break;
        SP_DEVINFO_DATA device{};
        // An interface whose device cannot be read is skipped and the loop moves on to the next
        // index.
        if (!readInterfaceDevice(set.handle(), interfaceData, device))
            continue;
        PortInfo port;
        port.description = ansiToUtf8(devicePropertyString(set.handle(), device, SPDRP_DEVICEDESC));
        // The name is empty when the device has no readable PortName.
        port.name = ansiToUtf8(portName(set.handle(), device));
        port.bus = ansiToUtf8(busName(device.DevInst));
        ports.push_back(std::move(port));
    }
    return ports;
}

std::string SetupApiPortInventory::devicePath(int portNumber)
{
    // Any number of 1 or more gives a path, whether or not such a port exists; probe() finds out.
    if (portNumber < 1)
        return {};
    return kDevicePathPrefix + std::to_string(portNumber);
}

bool SetupApiPortInventory::probe(int portNumber)
{
    const std::string path = devicePath(portNumber);
    if (path.empty())
        return false;
    // Share mode 0: a port another program holds does not open.
    const HANDLE port = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE)
        return false;
    // The handle is closed at once, so a successful probe leaves the port free for the link.
    CloseHandle(port);
    return true;
}

std::unique_ptr<PortInventory> createSystemPortInventory()
{
    return std::make_unique<SetupApiPortInventory>();
}
