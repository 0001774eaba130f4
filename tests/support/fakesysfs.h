#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class PseudoTerminal;

// A small sysfs tree and /dev in a temp dir, laid out as the kernel lays them out: devices under
// sys/devices with relative `subsystem`, `driver` and `device` links, sys/class/tty linking to
// the tty directories, and each port's /dev entry a link to a pseudo-terminal of its own, so the
// port can really be opened. Each tree has a temp folder of its own.
class FakeSysfs
{
public:
    // Where serial core puts a UART's tty: right below the hardware device (older kernels) or
    // below a serial-base controller and port in between (6.5 on).
    enum class Layout { Direct, SerialBase };

    static constexpr std::string_view kFtdiProduct = "FT232R USB UART";

    // What the USB device of an adapter tells about itself, and the root-hub port it is plugged
    // into; the inventory knows an adapter again by these.
    struct UsbAdapter
    {
        std::string_view vendorId = "0403";
        std::string_view productId = "6001";
        std::string_view serial;                 // no `serial` attribute when empty
        std::string_view product = kFtdiProduct; // no `product` attribute when empty
        int hubPort = 0;                         // 1-<hubPort>; a port not used yet when 0
    };

    FakeSysfs(); // an empty class/tty
    ~FakeSysfs();
    FakeSysfs(const FakeSysfs &) = delete;
    FakeSysfs &operator=(const FakeSysfs &) = delete;

    const std::filesystem::path &sysRoot() const { return m_sysRoot; }
    const std::filesystem::path &devRoot() const { return m_devRoot; }

    // An FTDI-style adapter on its own USB port below a PCI host controller and root hub: USB
    // device (with `product` unless empty), interface, usb-serial port device, tty.
    void addUsbSerial(std::string_view kernelName, std::string_view product = kFtdiProduct);
    // The FTDI driver's latency_timer of a USB serial tty added before, as text.
    void setLatencyTimer(std::string_view kernelName, std::string_view text);
    // An FTDI-style adapter with one interface, and on it one tty, per kernel name, in interface
    // order (an FT2232H has two): plugs it in, or plugs a pulled one back.
    void addUsbAdapter(const UsbAdapter &adapter, std::initializer_list<std::string_view> ttys);
    // Pulls out the USB device the tty hangs on: all its ttys leave class/tty and /dev, its
    // directories leave sys/devices.
    void unplug(std::string_view kernelName);
    // A CDC-ACM device: its tty hangs on the USB interface itself.
    void addCdcAcm(std::string_view kernelName, std::string_view product,
                   std::string_view interfaceName = {});
    // A 16550A described by ACPI (pnp bus, driver "serial").
    void addPnpUart(std::string_view kernelName, Layout layout = Layout::Direct);
    // A 16550A on a PCI card.
    void addPciUart(std::string_view kernelName);
    // One of the 8250 driver's placeholders with no UART behind it (type 0).
    void addPlaceholderUart(std::string_view kernelName, Layout layout = Layout::Direct);
    // A PL011 as on a Raspberry Pi, on the amba or the platform bus.
    void addPl011(std::string_view kernelName, std::string_view bus,
                  Layout layout = Layout::Direct);
    // A tty whose device sits on no bus at all.
    void addBuslessTty(std::string_view kernelName);
    // tty0, console, ptmx: no device link.
    void addVirtualTty(std::string_view kernelName);

    // The tty's serial-core `console` attribute: "Y" for a UART the kernel uses as its console.
    void setConsoleAttribute(std::string_view kernelName, std::string_view value);
    // What /sys/class/tty/console/active lists, e.g. "tty0 ttyAMA0".
    void setActiveConsoles(std::string_view names);

    void removeClassTty();
    // class/tty a plain file instead of a folder, as in a tree that is not sysfs.
    void replaceClassTtyWithFile();
    // An empty class/tty again, after either of those.
    void restoreClassTty();

    // The lock files Qt Serial Port keeps for the tree's ports, found by the tree's own path in
    // their names: one is left when the program that opened the port was killed (SIGKILL) before
    // it could close it. The tree's end fails the test when one is left, and removes it.
    std::vector<std::filesystem::path> leftLocks() const;
    // For a test that kills such a program on purpose.
    void removeLeftLocks();

    // The master side of the pseudo-terminal behind the port's /dev entry, so a test can send
    // what a device would; -1 when there is no such port.
    int masterOf(std::string_view kernelName) const;

private:
    // A device at `path` (below sys/devices, or a directory already in the tree) with its
    // subsystem and driver links and uevent; a device made before stays as it is.
    std::filesystem::path addDevice(const std::filesystem::path &path, std::string_view subsystem,
                                    std::string_view driver = {}, std::string_view deviceType = {});
    // A USB device on its port of the root hub.
    std::filesystem::path addUsbDevice(const UsbAdapter &adapter);
    // Interface `number` of a USB device, bound to `driver`.
    std::filesystem::path addUsbInterface(const std::filesystem::path &device, int number,
                                          std::string_view driver);
    // The UART's port device: `device` itself, or the serial-base port below it.
    std::filesystem::path uartPort(const std::filesystem::path &device, std::string_view kernelName,
                                   Layout layout);
    // The tty below `device` (or below devices/virtual/tty when empty), in class/tty and /dev.
    std::filesystem::path addTty(std::string_view kernelName, const std::filesystem::path &device);

    std::filesystem::path m_root;
    std::filesystem::path m_sysRoot;
    std::filesystem::path m_devRoot;
    std::vector<std::unique_ptr<PseudoTerminal>> m_ptys;
    std::map<std::string, std::filesystem::path, std::less<>> m_usbDevices; // tty → USB device
    int m_usbPorts = 0;
    int m_pnpDevices = 0;
    int m_pciDevices = 0;
};
