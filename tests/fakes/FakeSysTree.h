// A fake system tree for the USB serial adapters that the kernel's driver
// holds, laid out as sysfs and /dev lay them out; the program looks there
// when LINEWRIGHT_SYSROOT names its root:
//
//   sys/bus/usb-serial/devices/<tty>  -> the tty's own directory below the
//                                        USB device: sys/devices/.../usb1/1-<k>/1-<k>:1.0/<tty>
//   <tty's directory>/driver          -> sys/bus/usb-serial/drivers/<driver>
//   sys/devices/.../usb1/1-<k>/product   the USB device's product string
//   sys/devices/.../usb1/product         the root hub's, which is never the adapter's
//   dev/<tty>                         -> the device that plays the tty (a
//                                        pseudo-terminal's slave, a simulated
//                                        instrument's link)
#pragma once

#include <filesystem>
#include <optional>
#include <string>

class FakeSysTree {
 public:
  explicit FakeSysTree(std::filesystem::path root);

  // One tty of the USB serial driver. No product: the USB device has no
  // product file (then only the root hub's is above it).
  void Add(const std::string& tty, const std::filesystem::path& device, const std::optional<std::string>& product,
           const std::string& driver = "ftdi_sio");
  // The tty unplugged: its sysfs entry and its /dev node are gone.
  void Remove(const std::string& tty);

  const std::filesystem::path& Root() const { return root_; }
  // The environment setting that points the program at this tree.
  std::string Environment() const { return "LINEWRIGHT_SYSROOT=" + root_.string(); }

 private:
  std::filesystem::path UsbDevice(const std::string& tty) const;
  std::filesystem::path root_;
};
