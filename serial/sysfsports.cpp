#include "serial/sysfsports.h"

#include "serial/connectiondefaults.h"
#include "serial/portentry.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// Windows keeps COM1 and COM2 for on-board ports, so USB adapters start at COM3.
constexpr int kFirstUsbPort = 3;
constexpr std::string_view kDescriptionSeparator = " \u2013 ";
// The 8250 driver registers placeholder ttyS ports; their `type` is 0 when no UART answers.
constexpr std::string_view kEightTwoFiftyPrefix = "ttyS";
constexpr int kNoUart = 0;
constexpr int kUnknownType = -1;
constexpr std::string_view kUartSuffix = " UART";
constexpr std::string_view kUsbSubsystem = "usb";
constexpr std::string_view kUsbDeviceType = "usb_device";
constexpr std::string_view kUsbInterfaceType = "usb_interface";
constexpr std::string_view kDeviceTypeKey = "DEVTYPE=";
constexpr std::string_view kConsoleTty = "console";
constexpr std::string_view kConsoleOn = "Y";

// The 8250 family's UARTs, indexed by the number in a tty's `type` attribute.
constexpr auto kUartNames = std::to_array<std::string_view>(
    {"", "8250", "16450", "16550", "16550A", "Cirrus", "ST16650", "ST16650V2", "TI16750",
     "Startech", "16C950/954", "ST16654", "XR16850", "RSA", "NS16550A"});

// Subsystems a serial port's own devices sit on; the bus is the first ancestor past them.
constexpr auto kPortLayers =
    std::to_array<std::string_view>({"tty", "usb-serial", "serial-base", "serial"});

struct BusRename
{
    std::string_view subsystem;
    std::string_view name;
};

// Windows calls the enumerator of ACPI-described devices ACPI.
constexpr auto kBusRenames = std::to_array<BusRename>({{"pnp", "ACPI"}});

struct Ancestry
{
    std::string subsystem; // of the nearest ancestor on a hardware bus
    std::string driver;    // of that ancestor
    bool onUsb = false;
    std::string usbProduct;
    std::string usbInterface;
    UsbIdentity usb;
};

std::string trimmed(std::string text)
{
    const auto isBlank = [](unsigned char c) {
        return std::isspace(c) != 0;
    };
    text.erase(std::find_if_not(text.rbegin(), text.rend(), isBlank).base(), text.end());
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), isBlank));
    return text;
}

// A sysfs attribute without its trailing newline; empty when it cannot be read.
std::string attribute(const fs::path &file)
{
    std::ifstream in(file);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return trimmed(text.str());
}

// The last component of a symlink's target (`subsystem`, `driver`); empty when there is none.
std::string linkName(const fs::path &link)
{
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    return error ? std::string() : target.filename().string();
}

std::string deviceType(const fs::path &device)
{
    std::istringstream uevent(attribute(device / "uevent"));
    for (std::string line; std::getline(uevent, line);) {
        if (line.starts_with(kDeviceTypeKey))
            return line.substr(kDeviceTypeKey.size());
    }
    return {};
}

bool isPortLayer(std::string_view subsystem)
{
    return std::find(kPortLayers.begin(), kPortLayers.end(), subsystem) != kPortLayers.end();
}

bool isWithin(const fs::path &path, const fs::path &root)
{
    const auto [rootEnd, pathEnd] =
        std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end();
}

// Walks from the device behind a tty up to <sys>/devices.
Ancestry ancestry(const fs::path &deviceLink, const fs::path &devicesRoot)
{
    Ancestry result;
    std::error_code error;
    fs::path dir = fs::canonical(deviceLink, error);
    if (error || devicesRoot.empty())
        return result;
    bool usbDeviceSeen = false;
    bool usbInterfaceSeen = false;
    for (; dir != devicesRoot && dir.has_relative_path() && isWithin(dir, devicesRoot);
         dir = dir.parent_path()) {
        const std::string subsystem = linkName(dir / "subsystem");
        if (subsystem.empty() || isPortLayer(subsystem))
            continue;
        if (result.subsystem.empty()) {
            result.subsystem = subsystem;
            result.driver = linkName(dir / "driver");
        }
        if (subsystem != kUsbSubsystem || usbDeviceSeen)
            continue;
        result.onUsb = true;
        // Only the nearest USB device counts: the hubs above it have products and ids of their
        // own.
        const std::string type = deviceType(dir);
        if (type == kUsbInterfaceType && !usbInterfaceSeen) {
            result.usbInterface = attribute(dir / "interface");
            result.usb.interfaceNumber = attribute(dir / "bInterfaceNumber");
            usbInterfaceSeen = true;
        } else if (type == kUsbDeviceType) {
            result.usbProduct = attribute(dir / "product");
            result.usb.vendorId = attribute(dir / "idVendor");
            result.usb.productId = attribute(dir / "idProduct");
            result.usb.serial = attribute(dir / "serial");
            result.usb.path = dir.filename().string();
            usbDeviceSeen = true;
        }
    }
    return result;
}

int uartType(const fs::path &tty)
{
    const std::string text = attribute(tty / "type");
    int type = kUnknownType;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), type);
    if (error != std::errc() || end != text.data() + text.size())
        return kUnknownType;
    return type;
}

bool isEightTwoFifty(std::string_view kernelName)
{
    if (!kernelName.starts_with(kEightTwoFiftyPrefix))
        return false;
    const std::string_view number = kernelName.substr(kEightTwoFiftyPrefix.size());
    return !number.empty() && std::all_of(number.begin(), number.end(),
                                          [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::string uartName(int type)
{
    if (type <= kNoUart || static_cast<std::size_t>(type) >= kUartNames.size())
        return {};
    return std::string(kUartNames[static_cast<std::size_t>(type)]) + std::string(kUartSuffix);
}

std::string busName(std::string_view subsystem)
{
    for (const auto &rename : kBusRenames) {
        if (rename.subsystem == subsystem)
            return std::string(rename.name);
    }
    std::string name(subsystem);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

// What a user recognises the port by: the USB product, else the interface, the UART or the
// driver, and always the kernel name.
std::string description(const std::string &kernelName, const Ancestry &device, int type)
{
    std::string name = device.usbProduct;
    if (name.empty())
        name = device.usbInterface;
    if (name.empty())
        name = uartName(type);
    if (name.empty())
        name = device.driver;
    if (name.empty())
        return kernelName;
    return name + std::string(kDescriptionSeparator) + kernelName;
}

// Digit runs compare by value, so ttyS2 comes before ttyS10.
bool naturalLess(std::string_view a, std::string_view b)
{
    const auto isDigit = [](char c) {
        return c >= '0' && c <= '9';
    };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const std::size_t runA = std::find_if_not(a.begin() + i, a.end(), isDigit) - a.begin();
            const std::size_t runB = std::find_if_not(b.begin() + j, b.end(), isDigit) - b.begin();
            std::string_view numberA = a.substr(i, runA - i);
            std::string_view numberB = b.substr(j, runB - j);
            numberA.remove_prefix(std::min(numberA.find_first_not_of('0'), numberA.size()));
            numberB.remove_prefix(std::min(numberB.find_first_not_of('0'), numberB.size()));
            if (numberA.size() != numberB.size())
                return numberA.size() < numberB.size();
            if (numberA != numberB)
                return numberA < numberB;
            i = runA;
            j = runB;
        } else {
            if (a[i] != b[j])
                return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

// The ttys the kernel writes its console to, as /sys/class/tty/console/active names them.
std::vector<std::string> activeConsoles(const fs::path &sysRoot)
{
    std::istringstream active(attribute(sysRoot / "class" / "tty" / kConsoleTty / "active"));
    std::vector<std::string> names;
    for (std::string name; active >> name;)
        names.push_back(std::move(name));
    return names;
}

// A UART the system uses as its console (a server's, a virtual machine's, a Raspberry Pi's
// login line): opening it would change the console's rate and read what the kernel writes.
bool isConsole(const fs::path &tty, const std::string &kernelName,
               const std::vector<std::string> &consoles)
{
    return attribute(tty / "console") == kConsoleOn ||
           std::find(consoles.begin(), consoles.end(), kernelName) != consoles.end();
}

} // namespace

bool isSameUsbPort(const UsbIdentity &a, const UsbIdentity &b)
{
    if (a.vendorId != b.vendorId || a.productId != b.productId ||
        a.interfaceNumber != b.interfaceNumber || a.serial != b.serial)
        return false;
    return !a.serial.empty() || a.path == b.path;
}

std::optional<std::vector<SysfsPort>> readSysfsPorts(const std::filesystem::path &sysRoot,
                                                     std::error_code &error)
{
    error.clear();
    fs::directory_iterator entry(sysRoot / "class" / "tty", error);
    if (error)
        return std::nullopt;
    std::error_code ignored;
    const fs::path devicesRoot = fs::weakly_canonical(sysRoot / "devices", ignored);
    const std::vector<std::string> consoles = activeConsoles(sysRoot);

    std::vector<SysfsPort> ports;
    // Error codes throughout: a tty vanishing mid-scan must not throw out of the scan.
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        const fs::path tty = entry->path();
        const fs::path deviceLink = tty / "device";
        // Virtual terminals, consoles and pseudo-terminals have no hardware behind them.
        if (!fs::is_symlink(fs::symlink_status(deviceLink, ignored)))
            continue;
        std::string kernelName = tty.filename().string();
        const int type = uartType(tty);
        if (isEightTwoFifty(kernelName) && type == kNoUart)
            continue;
        if (isConsole(tty, kernelName, consoles))
            continue;
        Ancestry device = ancestry(deviceLink, devicesRoot);
        SysfsPort found;
        found.info.description = description(kernelName, device, type);
        found.info.bus = device.subsystem.empty() ? std::string() : busName(device.subsystem);
        found.kernelName = std::move(kernelName);
        if (device.onUsb)
            found.usb = std::move(device.usb);
        ports.push_back(std::move(found));
    }
    // A list cut short would read as ports gone.
    if (error)
        return std::nullopt;
    return ports;
}

std::vector<PortAssignment> numberSysfsPorts(std::vector<SysfsPort> &ports,
                                             const std::vector<PortAssignment> &before)
{
    // Ports not on USB first, each group in natural order of the kernel name.
    std::sort(ports.begin(), ports.end(), [](const SysfsPort &a, const SysfsPort &b) {
        if (a.usb.has_value() != b.usb.has_value())
            return !a.usb.has_value();
        return naturalLess(a.kernelName, b.kernelName);
    });
    const auto firstUsb = std::find_if(ports.begin(), ports.end(),
                                       [](const SysfsPort &port) { return port.usb.has_value(); });

    std::set<int> held;
    int number = 0;
    for (auto port = ports.begin(); port != firstUsb; ++port) {
        port->number = ++number;
        held.insert(number);
    }

    // Numbers kept for USB ports not (yet) found in this scan.
    std::vector<PortAssignment> remembered;
    std::copy_if(before.begin(), before.end(), std::back_inserter(remembered),
                 [&held](const PortAssignment &kept) { return !held.contains(kept.number); });
    const auto claim = [&](SysfsPort &port, bool sameKernelName) {
        const auto kept =
            std::find_if(remembered.begin(), remembered.end(), [&](const PortAssignment &entry) {
                return isSameUsbPort(entry.usb, *port.usb) &&
                       (!sameKernelName || entry.kernelName == port.kernelName);
            });
        if (kept == remembered.end())
            return;
        port.number = kept->number;
        held.insert(port.number);
        remembered.erase(kept);
    };
    for (auto port = firstUsb; port != ports.end(); ++port)
        claim(*port, true);
    for (auto port = firstUsb; port != ports.end(); ++port) {
        if (port->number == 0)
            claim(*port, false);
    }

    const auto isRemembered = [&remembered](int candidate) {
        return std::any_of(
            remembered.begin(), remembered.end(),
            [candidate](const PortAssignment &kept) { return kept.number == candidate; });
    };
    for (auto port = firstUsb; port != ports.end(); ++port) {
        if (port->number != 0)
            continue;
        int candidate = kFirstUsbPort;
        while (held.contains(candidate) || isRemembered(candidate))
            ++candidate;
        // A rescan probes only the classic range: rather reuse an absent port's number there.
        if (candidate > kLastClassicPort) {
            const auto lowest =
                std::min_element(remembered.begin(), remembered.end(),
                                 [](const PortAssignment &a, const PortAssignment &b) {
                                     return a.number < b.number;
                                 });
            if (lowest != remembered.end() && lowest->number <= kLastClassicPort) {
                candidate = lowest->number;
                remembered.erase(lowest);
            }
        }
        port->number = candidate;
        held.insert(candidate);
    }

    std::vector<PortAssignment> after;
    for (auto port = firstUsb; port != ports.end(); ++port)
        after.push_back({port->number, *port->usb, port->kernelName});
    after.insert(after.end(), remembered.begin(), remembered.end());

    for (SysfsPort &port : ports)
        port.info.name = portName(port.number);
    std::sort(ports.begin(), ports.end(),
              [](const SysfsPort &a, const SysfsPort &b) { return a.number < b.number; });
    return after;
}

bool isConsoleTty(const std::filesystem::path &sysRoot, const std::string &kernelName)
{
    return isConsole(sysRoot / "class" / "tty" / kernelName, kernelName, activeConsoles(sysRoot));
}

std::optional<int> latencyTimerMs(const std::filesystem::path &sysRoot,
                                  const std::string &kernelName)
{
    // A name from a user's configuration never leaves class/tty.
    if (kernelName.empty() || kernelName.find('/') != std::string::npos || kernelName == "." ||
        kernelName == "..")
        return std::nullopt;
    std::ifstream file(sysRoot / "class" / "tty" / kernelName / "device" / "latency_timer");
    constexpr int kMaxLatencyMs = 255;
    int ms = -1;
    if (!(file >> ms) || ms < 0 || ms > kMaxLatencyMs)
        return std::nullopt;
    return ms;
}
