/*
 * Adds and removes whole adapters in a FakeSystemTree, each under a device directory named from
 * its tty, so that Remove can rebuild the paths from the tty alone.
 */
#include "KernelAdapterTree.h"

#include <fstream>

namespace fs = std::filesystem;

KernelAdapterTree::KernelAdapterTree(fs::path root) : tree_(std::move(root)) {}

void KernelAdapterTree::Add(const std::string& tty, const fs::path& device, const std::optional<std::string>& product,
                            const std::string& driver) {
  // One USB device per tty, named after it (usb1/1-ttyUSB0).
  const fs::path usb = tree_.AddUsbDevice("1-" + tty, "0403", "6001", product);
  // Needs the path returned by AddUsbDevice, so the device comes first.
  tree_.AddUsbSerialTty(usb, tty, driver);
  fs::create_symlink(device, tree_.Dev(tty));
}

void KernelAdapterTree::Remove(const std::string& tty) {
  fs::remove(Root() / "sys/bus/usb-serial/devices" / tty);
  fs::remove(Root() / "sys/class/tty" / tty);
  fs::remove_all(Root() / "sys/devices/usb1" / ("1-" + tty));
  fs::remove(tree_.Dev(tty));
}
