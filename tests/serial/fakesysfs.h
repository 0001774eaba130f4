#pragma once

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

class PseudoTerminal;

// A small sysfs tree and /dev in a temp dir, laid out as the kernel lays them out: devices under
// sys/devices with relative `subsystem`, `driver` and `device` links, sys/class/tty linking to
// the tty directories, and each port's /dev entry a link to a pseudo-terminal of its own, so the
// port can really be opened.
class FakeSysfs
{
public:
    // Where serial core puts a UART's tty: right below the hardware device (older kernels) or
    // below a serial-base controller and port in between (6.5 on).
    enum class Layout { Direct, SerialBase };

    static constexpr std::string_view kFtdiProduct = "FT232R USB UART";

    FakeSysfs(); // an empty class/tty
    ~FakeSysfs();
    FakeSysfs(const FakeSysfs &) = delete;
    FakeSysfs &operator=(const FakeSysfs &) = delete;

    const std::filesystem::path &sysRoot() const { return m_sysRoot; }
    const std::filesystem::path &devRoot() const { return m_devRoot; }

    // An FTDI-style adapter on its own USB port below a PCI host controller and root hub: USB
    // device (with `product` unless empty), interface, usb-serial port device, tty.
    void addUsbSerial(std::string_view kernelName, std::string_view product = kFtdiProduct);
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

private:
    // A device at `path` (below sys/devices, or a directory already in the tree) with its
    // subsystem and driver links and uevent; a device made before stays as it is.
    std::filesystem::path addDevice(const std::filesystem::path &path, std::string_view subsystem,
                                    std::string_view driver = {}, std::string_view deviceType = {});
    // A USB device on its own port of the root hub, with `product` unless that is empty.
    std::filesystem::path addUsbDevice(std::string_view product);
    // The UART's port device: `device` itself, or the serial-base port below it.
    std::filesystem::path uartPort(const std::filesystem::path &device, std::string_view kernelName,
                                   Layout layout);
    // The tty below `device` (or below devices/virtual/tty when empty), in class/tty and /dev.
    std::filesystem::path addTty(std::string_view kernelName, const std::filesystem::path &device);

    std::filesystem::path m_root;
    std::filesystem::path m_sysRoot;
    std::filesystem::path m_devRoot;
    std::vector<std::unique_ptr<PseudoTerminal>> m_ptys;
    int m_usbPorts = 0;
    int m_pnpDevices = 0;
    int m_pciDevices = 0;
};
