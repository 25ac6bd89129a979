/*
 * Builds and takes apart a directory tree of USB serial ttys under a given root. The constructor
 * lays down the shared directories and the hub's product file, Add hangs a device below the hub
 * and links it from the bus and dev directories, and Remove undoes that using the same UsbDevice
 * path.
 */
#include "FakeSysTree.h"

#include <fstream>

namespace fs = std::filesystem;

namespace {

// A relative link, as sysfs makes them, so the tree works wherever it lies.
void Link(const fs::path& target, const fs::path& link) {
  fs::create_symlink(fs::relative(target, link.parent_path()), link);
}

}  // namespace

FakeSysTree::FakeSysTree(fs::path root) : root_(std::move(root)) {
  fs::create_directories(root_ / "sys/bus/usb-serial/devices");
  fs::create_directories(root_ / "dev");
  const fs::path hub = root_ / "sys/devices/pci0000:00/0000:00:14.0/usb1";
  fs::create_directories(hub);
  std::ofstream(hub / "product") << "xHCI Host Controller\n";
}

fs::path FakeSysTree::UsbDevice(const std::string& tty) const {
  // One USB device per tty, named after it (usb1/1-ttyUSB0).
  return root_ / "sys/devices/pci0000:00/0000:00:14.0/usb1" / ("1-" + tty);
}

void FakeSysTree::Add(const std::string& tty, const fs::path& device, const std::optional<std::string>& product,
                      const std::string& driver) {
  const fs::path usb = UsbDevice(tty);
  const fs::path own = usb / ("1-" + tty + ":1.0") / tty;
  fs::create_directories(own);
  if (product) std::ofstream(usb / "product") << *product << "\n";
  const fs::path drivers = root_ / "sys/bus/usb-serial/drivers" / driver;
  fs::create_directories(drivers);
  // The target directories are made first, so the relative path is worked out from directories
  // that exist.
  Link(drivers, own / "driver");
  Link(own, root_ / "sys/bus/usb-serial/devices" / tty);
  fs::create_symlink(device, root_ / "dev" / tty);
}

void FakeSysTree::Remove(const std::string& tty) {
  // This removes the link itself, not the directory it points to. The driver directory stays, as
  // other ttys may share it.
  fs::remove(root_ / "sys/bus/usb-serial/devices" / tty);
  fs::remove_all(UsbDevice(tty));
  fs::remove(root_ / "dev" / tty);
}
