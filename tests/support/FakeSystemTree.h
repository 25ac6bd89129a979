// A fake system tree for LINEWRIGHT_SYSROOT: the parts of /sys that the
// program reads about USB serial adapters and HID nodes, laid out as the
// kernel lays them out (devices under /sys/devices below the root hub usb1,
// which has its own ids and product string; the bus and class folders as
// links to them), and a /dev beside it for the device nodes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class FakeSystemTree {
 public:
  // The tree lives in `root`, which the test owns.
  explicit FakeSystemTree(std::filesystem::path root);

  const std::filesystem::path& Root() const { return root_; }
  // root/dev/<name>; the test makes the node itself (a file, or a link to a
  // pseudo-terminal).
  std::filesystem::path Dev(const std::string& name) const;

  // A USB device at usb1/<port> with its idVendor, idProduct (4 hex digits)
  // and product string (UTF-8, as sysfs keeps it; none: the device has no
  // product string); returns its folder.
  std::filesystem::path AddUsbDevice(const std::string& port, const std::string& vendor, const std::string& product,
                                     const std::optional<std::string>& productName);
  // A tty that the USB serial driver `driver` (ftdi_sio, ch341-uart, cp210x,
  // pl2303) serves on interface 0 of the device:
  // /sys/bus/usb-serial/devices/<tty> with its driver link, and
  // /sys/class/tty/<tty>.
  std::filesystem::path AddUsbSerialTty(const std::filesystem::path& usbDevice, const std::string& tty,
                                        const std::string& driver);
  // A tty of the USB modem driver cdc_acm on interface 0 of the device
  // (ttyACM0): only /sys/class/tty/<tty>, whose device is the interface.
  std::filesystem::path AddAcmTty(const std::filesystem::path& usbDevice, const std::string& tty);
  // A hidraw node of a HID device on interface 0 of the device, with the name
  // the kernel gives it (HID_NAME) and its report descriptor:
  // /sys/class/hidraw/<node>.
  std::filesystem::path AddHidraw(const std::filesystem::path& usbDevice, const std::string& node,
                                  const std::string& name,
                                  const std::vector<uint8_t>& descriptor = VendorDefinedDescriptor());

  // The report descriptor of the instruments' kind: one top-level
  // collection of usage page 0xFF00, usage 1, with 64-byte reports.
  static std::vector<uint8_t> VendorDefinedDescriptor();
  // A mouse's: usage page 1 (generic desktop), usage 2.
  static std::vector<uint8_t> MouseDescriptor();

 private:
  std::filesystem::path root_;
};
