// A fake system tree for LINEWRIGHT_SYSROOT: the parts of /sys that the
// program reads about USB serial adapters and HID nodes, laid out as the
// kernel lays them out (devices under /sys/devices, the bus and class folders
// as links to them), and a /dev beside it for the device nodes.
#pragma once

#include <filesystem>
#include <string>

class FakeSystemTree {
 public:
  // The tree lives in `root`, which the test owns.
  explicit FakeSystemTree(std::filesystem::path root);

  const std::filesystem::path& Root() const { return root_; }
  // root/dev/<name>; the test makes the node itself (a file, or a link to a
  // pseudo-terminal).
  std::filesystem::path Dev(const std::string& name) const;

  // A USB device at usb1/<port> with its idVendor, idProduct (4 hex digits)
  // and product name; returns its folder.
  std::filesystem::path AddUsbDevice(const std::string& port, const std::string& vendor, const std::string& product,
                                     const std::string& productName);
  // A tty that the USB serial driver `driver` serves on interface 0 of the
  // device: /sys/bus/usb-serial/devices/<tty> and its driver link.
  std::filesystem::path AddUsbSerialTty(const std::filesystem::path& usbDevice, const std::string& tty,
                                        const std::string& driver);
  // A hidraw node of a HID device on interface 0 of the device, with the name
  // the kernel gives it (HID_NAME): /sys/class/hidraw/<node>.
  std::filesystem::path AddHidraw(const std::filesystem::path& usbDevice, const std::string& node,
                                  const std::string& name);

 private:
  std::filesystem::path root_;
};
