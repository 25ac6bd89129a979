// USB serial adapters that the kernel's own driver holds, in a fake system
// tree (FakeSystemTree) for LINEWRIGHT_SYSROOT: each adapter is a USB device
// of its own with its product string, a tty of the driver on its interface 0,
// and /dev/<tty> a link to the device that plays the tty (a pseudo-terminal's
// slave, a simulated instrument's link). The root hub above them has a
// product string too, as a real one has (FakeSystemTree).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "FakeSystemTree.h"

class KernelAdapterTree {
 public:
  explicit KernelAdapterTree(std::filesystem::path root);

  // One tty of the driver. No product: its USB device has no product file.
  void Add(const std::string& tty, const std::filesystem::path& device, const std::optional<std::string>& product,
           const std::string& driver = "ftdi_sio");
  // The adapter pulled out: its tty is gone from sysfs and from /dev.
  void Remove(const std::string& tty);

  const std::filesystem::path& Root() const { return tree_.Root(); }

 private:
  FakeSystemTree tree_;
};
