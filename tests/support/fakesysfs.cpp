/*
 * Builds a throwaway imitation of Linux sysfs and /dev in a fresh temp folder. Device folders go
 * under sys/devices with subsystem and driver links into sys/bus; each tty gets a folder linked
 * from sys/class/tty and a /dev link to the slave of a pseudo-terminal the object keeps open. The
 * add methods are built from addDevice, addUsbDevice, addUsbInterface, uartPort and addTty, and
 * m_usbDevices maps each USB tty to its device folder so unplug can find it. The destructor fails
 * the test for any lock file left for a port of the tree, then removes the locks and the tree.
 */
#include "tests/support/fakesysfs.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <stdlib.h>

#include "sim/pseudoterminal.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUart16550A = "4";
constexpr std::string_view kNoUart = "0";
constexpr std::string_view kPl011 = "32"; // PORT_AMBA
constexpr std::string_view kPciHost = "pci0000:00";
constexpr std::string_view kUsbHostController = "pci0000:00/0000:00:14.0";
constexpr std::string_view kUsbHostControllerAddress = "0000:00:14.0";
constexpr std::string_view kLinuxFoundation = "1d6b";
constexpr std::string_view kRootHub = "0003";
constexpr std::string_view kPicoVendor = "2e8a";
constexpr std::string_view kPicoProduct = "000a";
// Where Qt Serial Port puts the lock of a port it opens: the first of these folders it may
// write to (/var/lock is /run/lock on Debian), a file named for the port's path.
constexpr auto kLockFolders = std::to_array<std::string_view>(
    {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp", "/var/tmp",
     "/var/lock/lockdev", "/run/lock"});
constexpr std::string_view kLockPrefix = "LCK..";

// Opening truncates, so writing again replaces the attribute; each value ends in a newline, and a
// failed write throws so setup stops instead of leaving a half-built tree.
void writeFile(const fs::path &file, std::string_view text)
{
    std::ofstream out(file);
    out << text << '\n';
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

void relativeLink(const fs::path &target, const fs::path &link)
{
    // The target is made relative to the link's folder, so the link resolves inside the temp tree:
    // sys/bus/usb seen from sys/devices/x/subsystem becomes ../../bus/usb.
    fs::create_symlink(fs::relative(target, link.parent_path()), link);
}

// The number a kernel name ends with, the line of its UART ("ttyS3" → "3").
std::string lineOf(std::string_view kernelName)
{
    // find_last_not_of gives the index of the last non-digit, so ttyS3 gives 3 + 1 = 4 and the
    // tail is 3; a name without digits gives an empty string.
    const auto digits = kernelName.find_last_not_of("0123456789") + 1;
    return std::string(kernelName.substr(digits));
}

// Two hex digits, as the kernel writes a byte-sized attribute ("00", "0a").
std::string hexByte(int value)
{
    constexpr std::string_view kDigits = "0123456789abcdef";
    constexpr int kBase = 16;
    // The high digit is value/16%16 and the low one value%16: 10 gives 0 and 10, so "0a".
    return {kDigits.at(static_cast<std::size_t>(value / kBase % kBase)),
            kDigits.at(static_cast<std::size_t>(value % kBase))};
}

} // namespace

FakeSysfs::FakeSysfs()
{
    std::string pattern = (fs::temp_directory_path() / "tavelkorn-sysfs-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why the pattern is a mutable string passed
    // through data(); the name it chose becomes m_root.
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
    // A program that opened a port of the tree and was ended without closing it.
    for (const fs::path &lock : leftLocks())
        ADD_FAILURE() << "a port of the fake tree is still locked: " << lock.string();
    removeLeftLocks();
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

std::vector<fs::path> FakeSysfs::leftLocks() const
{
    // "/tmp/tavelkorn-sysfs-Ab12Cd/dev/ttyUSB0" is locked as
    // "LCK.._tmp_tavelkorn-sysfs-Ab12Cd_dev_ttyUSB0".
    std::string prefix = std::string(kLockPrefix) + m_root.string() + '/';
    std::replace(prefix.begin(), prefix.end(), '/', '_');
    std::vector<fs::path> found;
    // A folder that is missing or unreadable sets error and ends only its own loop.
    for (const std::string_view folder : kLockFolders) {
        std::error_code error;
        for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error)) {
            std::error_code unresolved;
            // weakly_canonical resolves links among the folders, so one lock seen through two of
            // them becomes one path for the sort and unique below.
            if (entry->path().filename().string().starts_with(prefix))
                found.push_back(fs::weakly_canonical(entry->path(), unresolved));
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

void FakeSysfs::removeLeftLocks()
{
    for (const fs::path &lock : leftLocks()) {
        std::error_code ignored;
        fs::remove(lock, ignored);
    }
}

void FakeSysfs::addUsbSerial(std::string_view kernelName, std::string_view product)
{
    UsbAdapter adapter;
    adapter.product = product;
    addUsbAdapter(adapter, {kernelName});
}

void FakeSysfs::setLatencyTimer(std::string_view kernelName, std::string_view text)
{
    // The path goes through the tty's device link, so for an FTDI port the file lands in its
    // usb-serial folder.
    std::ofstream(m_sysRoot / "class" / "tty" / kernelName / "device" / "latency_timer")
        << text << '\n';
}

void FakeSysfs::addUsbAdapter(const UsbAdapter &adapter,
                              std::initializer_list<std::string_view> ttys)
{
    const fs::path device = addUsbDevice(adapter);
    // Each tty gets its own interface, numbered 0, 1 and so on under one device, and each maps to
    // that device, so unplugging any of them removes them all.
    int number = 0;
    for (const std::string_view kernelName : ttys) {
        const fs::path interface = addUsbInterface(device, number++, "ftdi_sio");
        addTty(kernelName, addDevice(interface / kernelName, "usb-serial", "ftdi_sio"));
        m_usbDevices.insert_or_assign(std::string(kernelName), device);
    }
}

void FakeSysfs::addCdcAcm(std::string_view kernelName, std::string_view product,
                          std::string_view interfaceName)
{
    UsbAdapter adapter;
    adapter.vendorId = kPicoVendor;
    adapter.productId = kPicoProduct;
    adapter.product = product;
    const fs::path device = addUsbDevice(adapter);
    const fs::path interface = addUsbInterface(device, 0, "cdc_acm");
    if (!interfaceName.empty())
        writeFile(interface / "interface", interfaceName);
    // A cdc_acm tty hangs directly from the interface, with no usb-serial folder between as FTDI
    // ports have.
    addTty(kernelName, interface);
    m_usbDevices.insert_or_assign(std::string(kernelName), device);
}

void FakeSysfs::unplug(std::string_view kernelName)
{
    const auto pulled = m_usbDevices.find(kernelName);
    if (pulled == m_usbDevices.end())
        throw std::runtime_error("no USB device behind " + std::string(kernelName));
    const fs::path device = pulled->second;
    // erase returns the next entry, so the iterator advances by hand only past entries that stay.
    for (auto tty = m_usbDevices.begin(); tty != m_usbDevices.end();) {
        if (tty->second != device) {
            ++tty;
            continue;
        }
        // Only the class and /dev links go here; the tty folders vanish with the device folder
        // below, while the pseudo-terminals stay open in m_ptys.
        fs::remove(m_sysRoot / "class" / "tty" / tty->first);
        fs::remove(m_devRoot / tty->first);
        tty = m_usbDevices.erase(tty);
    }
    fs::remove_all(device);
}

void FakeSysfs::addPnpUart(std::string_view kernelName, Layout layout)
{
    const fs::path device =
        addDevice(fs::path("pnp0") / ("00:0" + std::to_string(++m_pnpDevices)), "pnp", "serial");
    writeFile(addTty(kernelName, uartPort(device, kernelName, layout)) / "type", kUart16550A);
}

void FakeSysfs::addPciUart(std::string_view kernelName)
{
    // Every PCI UART shares this bridge, since addDevice returns early once it exists; cards are
    // numbered from bus 01 up.
    const fs::path bridge = addDevice(fs::path(kPciHost) / "0000:00:1c.0", "pci", "pcieport");
    const fs::path card =
        addDevice(bridge / ("0000:0" + std::to_string(++m_pciDevices) + ":00.0"), "pci", "serial");
    writeFile(addTty(kernelName, card) / "type", kUart16550A);
}

void FakeSysfs::addPlaceholderUart(std::string_view kernelName, Layout layout)
{
    // All placeholders share the one serial8250 platform folder.
    const fs::path device = addDevice("platform/serial8250", "platform", "serial8250");
    writeFile(addTty(kernelName, uartPort(device, kernelName, layout)) / "type", kNoUart);
}

void FakeSysfs::addPl011(std::string_view kernelName, std::string_view bus, Layout layout)
{
    // All PL011 ports share this folder; the caller's bus becomes its subsystem link.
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
    // The console tty is made once, as a virtual tty with its own pseudo-terminal, before its
    // active file is written.
    if (!fs::exists(console))
        addVirtualTty("console");
    writeFile(console / "active", names);
}

void FakeSysfs::removeClassTty()
{
    fs::remove_all(m_sysRoot / "class" / "tty");
}

void FakeSysfs::replaceClassTtyWithFile()
{
    removeClassTty();
    // A file where the folder was; restoreClassTty puts back an empty folder, so ttys added before
    // are no longer listed.
    writeFile(m_sysRoot / "class" / "tty", "");
}

void FakeSysfs::restoreClassTty()
{
    fs::remove_all(m_sysRoot / "class" / "tty");
    fs::create_directories(m_sysRoot / "class" / "tty");
}

fs::path FakeSysfs::addDevice(const fs::path &path, std::string_view subsystem,
                              std::string_view driver, std::string_view deviceType)
{
    const fs::path dir = m_sysRoot / "devices" / path;
    fs::create_directories(dir);
    // symlink_status also sees a dangling link, so a device already set up comes back unchanged:
    // shared parents can be requested again, and their first subsystem, driver and uevent stay.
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

fs::path FakeSysfs::addUsbDevice(const UsbAdapter &adapter)
{
    const fs::path controller = addDevice(kUsbHostController, "pci", "xhci_hcd");
    // The root hub has a product and ids of its own, which no port behind it may take.
    const fs::path hub = addDevice(controller / "usb1", "usb", "usb", "usb_device");
    writeFile(hub / "product", "xHCI Host Controller");
    writeFile(hub / "idVendor", kLinuxFoundation);
    writeFile(hub / "idProduct", kRootHub);
    writeFile(hub / "serial", kUsbHostControllerAddress);
    // hubPort 0 takes the port after the highest used so far: two defaults give 1-1 and 1-2, and
    // an explicit 5 makes the next default 6.
    const int port = adapter.hubPort != 0 ? adapter.hubPort : m_usbPorts + 1;
    m_usbPorts = std::max(m_usbPorts, port);
    const fs::path path = hub / ("1-" + std::to_string(port));
    if (fs::exists(path))
        throw std::runtime_error("USB port " + path.filename().string() + " is taken");
    const fs::path device = addDevice(path, "usb", "usb", "usb_device");
    writeFile(device / "idVendor", adapter.vendorId);
    writeFile(device / "idProduct", adapter.productId);
    if (!adapter.serial.empty())
        writeFile(device / "serial", adapter.serial);
    if (!adapter.product.empty())
        writeFile(device / "product", adapter.product);
    return device;
}

fs::path FakeSysfs::addUsbInterface(const fs::path &device, int number, std::string_view driver)
{
    const fs::path interface =
        addDevice(device / (device.filename().string() + ":1." + std::to_string(number)), "usb",
                  driver, "usb_interface");
    writeFile(interface / "bInterfaceNumber", hexByte(number));
    return interface;
}

fs::path FakeSysfs::uartPort(const fs::path &device, std::string_view kernelName, Layout layout)
{
    // Direct hangs the tty from the device itself; otherwise two serial-base levels sit between,
    // so device 00:01 and ttyS3 give 00:01/00:01:0/00:01:0.3.
    if (layout == Layout::Direct)
        return device;
    const std::string name = device.filename().string();
    const fs::path controller = addDevice(device / (name + ":0"), "serial-base", "ctrl");
    return addDevice(controller / (name + ":0." + lineOf(kernelName)), "serial-base", "port");
}

fs::path FakeSysfs::addTty(std::string_view kernelName, const fs::path &device)
{
    const fs::path parent = device.empty() ? m_sysRoot / "devices" / "virtual" : device;
    const fs::path tty = parent / "tty" / kernelName;
    fs::create_directories(tty);
    // Three links join the tty to the tree: its subsystem to class/tty, its device to the device
    // folder, and a class/tty entry back to the tty.
    relativeLink(m_sysRoot / "class" / "tty", tty / "subsystem");
    if (!device.empty())
        relativeLink(device, tty / "device");
    relativeLink(tty, m_sysRoot / "class" / "tty" / kernelName);

    // The master keeps the terminal alive; the port's openers open the slave anew.
    auto &pty = m_ptys.emplace_back(std::make_unique<PseudoTerminal>());
    if (!pty->isOpen())
        throw std::runtime_error("cannot open a pseudo-terminal");
    fs::create_symlink(pty->slaveName(), m_devRoot / kernelName);
    return tty;
}

int FakeSysfs::masterOf(std::string_view kernelName) const
{
    std::error_code error;
    // -1 when the /dev link is gone, never added or unplugged, or when no kept pseudo-terminal has
    // that slave name.
    const fs::path slave = fs::read_symlink(m_devRoot / kernelName, error);
    if (error)
        return -1;
    for (const auto &pty : m_ptys)
        if (pty->slaveName() == slave.string())
            return pty->master();
    return -1;
}
