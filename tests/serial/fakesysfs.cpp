/*
 * Builds a throwaway sysfs and /dev tree under a fresh temp directory for serial-port tests. Each
 * public add method builds its hardware chain one level at a time with addDevice, then hands the
 * last device to addTty. addTty puts the tty directory under that device, links it from class/tty
 * and gives it a /dev link to a pseudo-terminal that the object keeps open in m_ptys. The counters
 * m_usbPorts, m_pnpDevices and m_pciDevices give each new device its own directory name. The
 * destructor deletes the whole tree.
 */
#include "fakesysfs.h"

#include <fstream>
#include <stdexcept>
#include <string>

#include <stdlib.h>

#include "pseudoterminal.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUart16550A = "4";
constexpr std::string_view kNoUart = "0";
constexpr std::string_view kPl011 = "32"; // PORT_AMBA
// Every PCI device here sits below this host directory, and the USB host controller is a function
// on it.
constexpr std::string_view kPciHost = "pci0000:00";
constexpr std::string_view kUsbHostController = "pci0000:00/0000:00:14.0";

// Every attribute gets a trailing newline, so an empty text still writes "\n". A failed write
// throws instead of leaving a half-built tree.
void writeFile(const fs::path &file, std::string_view text)
{
    std::ofstream out(file);
    out << text << '\n';
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

// The link target is made relative to the link's own directory, so the links resolve wherever the
// temp root lies.
void relativeLink(const fs::path &target, const fs::path &link)
{
    fs::create_symlink(fs::relative(target, link.parent_path()), link);
}

// The number a kernel name ends with, the line of its UART ("ttyS3" → "3").
std::string lineOf(std::string_view kernelName)
{
    // For "ttyS3" the last non-digit is 'S' at index 4, so the digits start at 5. An all-digit
    // name makes npos + 1 wrap to 0 and returns the whole name; a name with no trailing digits
    // gives "".
    const auto digits = kernelName.find_last_not_of("0123456789") + 1;
    return std::string(kernelName.substr(digits));
}

} // namespace

FakeSysfs::FakeSysfs()
{
    // mkdtemp replaces the XXXXXX in the buffer itself, so on success pattern holds the created
    // directory's path.
    std::string pattern = (fs::temp_directory_path() / "tavelkorn-sysfs-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temp dir");
    m_root = pattern;
    m_sysRoot = m_root / "sys";
    m_devRoot = m_root / "dev";
    fs::create_directories(m_sysRoot / "class" / "tty");
    fs::create_directories(m_sysRoot / "devices");
    fs::create_directories(m_devRoot);
}

FakeSysfs::~FakeSysfs()
{
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing if removal fails.
    fs::remove_all(m_root, ignored);
}

void FakeSysfs::addUsbSerial(std::string_view kernelName, std::string_view product)
{
    const fs::path device = addUsbDevice(product);
    // The interface is named after its USB device plus ":1.0", as in "1-1:1.0".
    const fs::path interface = addDevice(device / (device.filename().string() + ":1.0"), "usb",
                                         "ftdi_sio", "usb_interface");
    addTty(kernelName, addDevice(interface / kernelName, "usb-serial", "ftdi_sio"));
}

void FakeSysfs::addCdcAcm(std::string_view kernelName, std::string_view product,
                          std::string_view interfaceName)
{
    const fs::path device = addUsbDevice(product);
    const fs::path interface = addDevice(device / (device.filename().string() + ":1.0"), "usb",
                                         "cdc_acm", "usb_interface");
    if (!interfaceName.empty())
        writeFile(interface / "interface", interfaceName);
    addTty(kernelName, interface);
}

void FakeSysfs::addPnpUart(std::string_view kernelName, Layout layout)
{
    // The first PnP UART gets "00:01", the next "00:02".
    const fs::path device =
        addDevice(fs::path("pnp0") / ("00:0" + std::to_string(++m_pnpDevices)), "pnp", "serial");
    writeFile(addTty(kernelName, uartPort(device, kernelName, layout)) / "type", kUart16550A);
}

void FakeSysfs::addPciUart(std::string_view kernelName)
{
    // addDevice returns an existing directory unchanged, so every PCI UART shares this one bridge,
    // while each card gets its own bus number.
    const fs::path bridge = addDevice(fs::path(kPciHost) / "0000:00:1c.0", "pci", "pcieport");
    const fs::path card =
        addDevice(bridge / ("0000:0" + std::to_string(++m_pciDevices) + ":00.0"), "pci", "serial");
    writeFile(addTty(kernelName, card) / "type", kUart16550A);
}

void FakeSysfs::addPlaceholderUart(std::string_view kernelName, Layout layout)
{
    // Every placeholder lands on the same serial8250 device, since the path never changes.
    const fs::path device = addDevice("platform/serial8250", "platform", "serial8250");
    writeFile(addTty(kernelName, uartPort(device, kernelName, layout)) / "type", kNoUart);
}

void FakeSysfs::addPl011(std::string_view kernelName, std::string_view bus, Layout layout)
{
    const fs::path device = addDevice("platform/soc/fe201000.serial", bus, "uart-pl011");
    writeFile(addTty(kernelName, uartPort(device, kernelName, layout)) / "type", kPl011);
}

void FakeSysfs::addBuslessTty(std::string_view kernelName)
{
    const fs::path device = m_sysRoot / "devices" / "busless0";
    fs::create_directories(device);
    addTty(kernelName, device);
}

void FakeSysfs::addVirtualTty(std::string_view kernelName)
{
    addTty(kernelName, {});
}

void FakeSysfs::setConsoleAttribute(std::string_view kernelName, std::string_view value)
{
    writeFile(m_sysRoot / "class" / "tty" / kernelName / "console", value);
}

void FakeSysfs::setActiveConsoles(std::string_view names)
{
    const fs::path console = m_sysRoot / "class" / "tty" / "console";
    // The console tty is made on first use, which also opens a pseudo-terminal for it.
    if (!fs::exists(console))
        addVirtualTty("console");
    writeFile(console / "active", names);
}

void FakeSysfs::removeClassTty()
{
    fs::remove_all(m_sysRoot / "class" / "tty");
}

fs::path FakeSysfs::addDevice(const fs::path &path, std::string_view subsystem,
                              std::string_view driver, std::string_view deviceType)
{
    const fs::path dir = m_sysRoot / "devices" / path;
    fs::create_directories(dir);
    // symlink_status sees the link itself, not its target. A device made before keeps its first
    // subsystem, driver and uevent, even if this call asks for others.
    if (fs::exists(fs::symlink_status(dir / "subsystem")))
        return dir;
    const fs::path bus = m_sysRoot / "bus" / subsystem;
    fs::create_directories(bus / "devices");
    relativeLink(bus, dir / "subsystem");
    if (!driver.empty()) {
        fs::create_directories(bus / "drivers" / driver);
        relativeLink(bus / "drivers" / driver, dir / "driver");
    }
    writeFile(dir / "uevent",
              deviceType.empty() ? std::string() : "DEVTYPE=" + std::string(deviceType));
    return dir;
}

fs::path FakeSysfs::addUsbDevice(std::string_view product)
{
    // Each USB device shares the one controller and root hub; only its port name "1-N" is new.
    const fs::path controller = addDevice(kUsbHostController, "pci", "xhci_hcd");
    // The root hub has a product of its own, which no port behind it may take.
    const fs::path hub = addDevice(controller / "usb1", "usb", "usb", "usb_device");
    writeFile(hub / "product", "xHCI Host Controller");
    const fs::path device =
        addDevice(hub / ("1-" + std::to_string(++m_usbPorts)), "usb", "usb", "usb_device");
    if (!product.empty())
        writeFile(device / "product", product);
    return device;
}

fs::path FakeSysfs::uartPort(const fs::path &device, std::string_view kernelName, Layout layout)
{
    if (layout == Layout::Direct)
        return device;
    const std::string name = device.filename().string();
    // For device "00:01" and "ttyS3" this gives "00:01:0" and below it "00:01:0.3".
    const fs::path controller = addDevice(device / (name + ":0"), "serial-base", "ctrl");
    return addDevice(controller / (name + ":0." + lineOf(kernelName)), "serial-base", "port");
}

fs::path FakeSysfs::addTty(std::string_view kernelName, const fs::path &device)
{
    // A tty with no device goes under devices/virtual, as tty0 and console do.
    const fs::path parent = device.empty() ? m_sysRoot / "devices" / "virtual" : device;
    const fs::path tty = parent / "tty" / kernelName;
    fs::create_directories(tty);
    relativeLink(m_sysRoot / "class" / "tty", tty / "subsystem");
    if (!device.empty())
        relativeLink(device, tty / "device");
    relativeLink(tty, m_sysRoot / "class" / "tty" / kernelName);

    // The master keeps the terminal alive; the port's openers open the slave anew.
    auto &pty = m_ptys.emplace_back(std::make_unique<PseudoTerminal>());
    if (!pty->isOpen())
        throw std::runtime_error("cannot open a pseudo-terminal");
    // Unlike the sysfs links, the /dev entry points to the slave's absolute name.
    fs::create_symlink(pty->slaveName(), m_devRoot / kernelName);
    return tty;
}
