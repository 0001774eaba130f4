#pragma once

// The including file brings the GUIDs (initguid.h, then devguid.h, once in a program) and links
// setupapi.
#include <windows.h>

#include <setupapi.h>

#include <string>
#include <vector>

// COM ports added to wine's device database through SetupAPI, as a port driver's installer adds
// them: wine registers no devices for the COM ports it maps. Removed again at the end unless
// kept, for a program started after the one that adds them.
inline constexpr const char *kSeededDeviceBaseName = "TAVELKORNTEST";

inline std::string lastError(const char *call)
{
    return std::string(call) + " failed, error " + std::to_string(GetLastError());
}

class SeededPorts
{
public:
    SeededPorts() : m_set(SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_PORTS, nullptr)) {}
    ~SeededPorts()
    {
        for (SP_DEVINFO_DATA &device : m_devices)
            SetupDiRemoveDevice(m_set, &device);
        SetupDiDestroyDeviceInfoList(m_set);
    }
    SeededPorts(const SeededPorts &) = delete;
    SeededPorts &operator=(const SeededPorts &) = delete;

    // The ports stay in the database after this object.
    void keep() { m_devices.clear(); }

    // Empty when the port is in; otherwise the call that failed.
    std::string add(const std::string &portName, const std::string &ansiDescription)
    {
        if (m_set == INVALID_HANDLE_VALUE)
            return lastError("SetupDiCreateDeviceInfoList");
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof(device);
        if (!SetupDiCreateDeviceInfoA(m_set, kSeededDeviceBaseName, &GUID_DEVCLASS_PORTS, nullptr,
                                      nullptr, DICD_GENERATE_ID, &device))
            return lastError("SetupDiCreateDeviceInfo");
        if (!SetupDiRegisterDeviceInfo(m_set, &device, 0, nullptr, nullptr, nullptr))
            return lastError("SetupDiRegisterDeviceInfo");
        m_devices.push_back(device);

        const auto *description = reinterpret_cast<const BYTE *>(ansiDescription.c_str());
        if (!SetupDiSetDeviceRegistryPropertyA(m_set, &device, SPDRP_DEVICEDESC, description,
                                               static_cast<DWORD>(ansiDescription.size() + 1)))
            return lastError("SetupDiSetDeviceRegistryProperty");

        const HKEY key = SetupDiCreateDevRegKeyA(m_set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV,
                                                 nullptr, nullptr);
        if (key == INVALID_HANDLE_VALUE)
            return lastError("SetupDiCreateDevRegKey");
        const LONG written = RegSetValueExA(key, "PortName", 0, REG_SZ,
                                            reinterpret_cast<const BYTE *>(portName.c_str()),
                                            static_cast<DWORD>(portName.size() + 1));
        RegCloseKey(key);
        if (written != ERROR_SUCCESS)
            return "RegSetValueEx failed, error " + std::to_string(written);

        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof(interfaceData);
        if (!SetupDiCreateDeviceInterfaceA(m_set, &device, &GUID_DEVINTERFACE_COMPORT, nullptr, 0,
                                           &interfaceData))
            return lastError("SetupDiCreateDeviceInterface");
        return link(interfaceData);
    }

private:
    // Marks the interface as enabled, as the port's driver would once the device starts; only
    // linked interfaces count as present. The key is the interface's device path with "\\?\"
    // written "##?#", its reference string "#" below it.
    std::string link(SP_DEVICE_INTERFACE_DATA &interfaceData)
    {
        std::vector<unsigned char> block(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) + MAX_PATH, 0);
        auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(block.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (!SetupDiGetDeviceInterfaceDetailA(m_set, &interfaceData, detail,
                                              static_cast<DWORD>(block.size()), nullptr, nullptr))
            return lastError("SetupDiGetDeviceInterfaceDetail");
        std::string keyName = detail->DevicePath;
        if (keyName.rfind("\\\\?\\", 0) != 0)
            return "unexpected device path " + keyName;
        keyName.replace(0, 4, "##?#");
        keyName += "\\#\\Control";

        const HKEY classKey = SetupDiOpenClassRegKeyExA(&GUID_DEVINTERFACE_COMPORT, KEY_ALL_ACCESS,
                                                        DIOCR_INTERFACE, nullptr, nullptr);
        if (classKey == INVALID_HANDLE_VALUE)
            return lastError("SetupDiOpenClassRegKeyEx");
        const DWORD linked = 1;
        const LONG written = RegSetKeyValueA(classKey, keyName.c_str(), "Linked", REG_DWORD,
                                             &linked, sizeof(linked));
        RegCloseKey(classKey);
        if (written != ERROR_SUCCESS)
            return "setting Linked failed, error " + std::to_string(written);
        return {};
    }

    HDEVINFO m_set = INVALID_HANDLE_VALUE;
    std::vector<SP_DEVINFO_DATA> m_devices;
};

