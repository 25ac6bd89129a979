// Where the system's device tree is looked up, on a fake tree: the ttys of
// one USB serial driver in name order, and the USB attributes found above a
// device's own folder, never above the tree's /sys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "FakeSystemTree.h"
#include "LinkTestSupport.h"
#include "SysRoot.h"

namespace {

class SysRootTree : public ::testing::Test {
 protected:
  void SetUp() override { setenv("LINEWRIGHT_SYSROOT", tree.Root().c_str(), 1); }
  void TearDown() override { unsetenv("LINEWRIGHT_SYSROOT"); }
  TempDir dir;
  FakeSystemTree tree{dir.path()};
};

TEST_F(SysRootTree, SystemPathsLieUnderTheRootOnlyWhileItIsSet) {
  EXPECT_EQ(SystemPath("/dev/ttyUSB0"), dir.path() / "dev/ttyUSB0");
  EXPECT_EQ(SystemPath("/sys/class/hidraw"), dir.path() / "sys/class/hidraw");
  setenv("LINEWRIGHT_SYSROOT", "", 1);
  EXPECT_EQ(SystemPath("/dev/ttyUSB0"), "/dev/ttyUSB0");
  unsetenv("LINEWRIGHT_SYSROOT");
  EXPECT_EQ(SystemPath("/sys/bus"), "/sys/bus");
}

TEST_F(SysRootTree, ListsTheTtysOfOneDriverInNameOrder) {
  const auto one = tree.AddUsbDevice("1-1", "0403", "6001", "FT232R USB UART");
  const auto two = tree.AddUsbDevice("1-2", "067b", "2303", "USB-Serial Controller");
  const auto three = tree.AddUsbDevice("1-3", "0403", "6015", "FT230X Basic UART");
  tree.AddUsbSerialTty(one, "ttyUSB2", "ftdi_sio");
  tree.AddUsbSerialTty(two, "ttyUSB0", "pl2303");
  tree.AddUsbSerialTty(three, "ttyUSB1", "ftdi_sio");
  EXPECT_EQ(UsbSerialTtys("ftdi_sio"), (std::vector<std::string>{"ttyUSB1", "ttyUSB2"}));
  EXPECT_EQ(UsbSerialTtys("pl2303"), std::vector<std::string>{"ttyUSB0"});
  EXPECT_TRUE(UsbSerialTtys("cp210x").empty());
  unsetenv("LINEWRIGHT_SYSROOT");
  setenv("LINEWRIGHT_SYSROOT", (dir.path() / "missing").c_str(), 1);
  EXPECT_TRUE(UsbSerialTtys("ftdi_sio").empty());
}

TEST_F(SysRootTree, AttributesComeFromTheNearestFolderAboveWithinTheTree) {
  const auto device = tree.AddUsbDevice("1-4", "0403", "6001", "FT232R USB UART");
  const auto tty = tree.AddUsbSerialTty(device, "ttyUSB0", "ftdi_sio");
  const auto link = SystemPath("/sys/bus/usb-serial/devices/ttyUSB0");
  EXPECT_EQ(AttributeAbove(link, "product"), "FT232R USB UART");
  EXPECT_EQ(AttributeAbove(tty, "idVendor"), "0403");
  // The interface's own attribute is nearer than the device's.
  std::ofstream(tty.parent_path() / "product") << "Interface\n";
  EXPECT_EQ(AttributeAbove(link, "product"), "Interface");
  // The USB device's own attributes are those of the folder with idVendor.
  EXPECT_EQ(UsbAttribute(link, "product"), "FT232R USB UART");
  EXPECT_EQ(UsbAttribute(tty, "idProduct"), "6001");
  // A device without a product string has none, whatever the hub above it has.
  const auto bare = tree.AddUsbSerialTty(tree.AddUsbDevice("1-5", "0403", "6015", std::nullopt), "ttyUSB1", "ftdi_sio");
  EXPECT_EQ(AttributeAbove(bare, "product"), "xHCI Host Controller");
  EXPECT_EQ(UsbAttribute(bare, "product"), std::nullopt);
  // Nothing on a USB device: no USB attributes.
  std::filesystem::create_directories(dir.path() / "sys/devices/platform/serial8250/tty/ttyS0");
  EXPECT_EQ(UsbAttribute(dir.path() / "sys/devices/platform/serial8250/tty/ttyS0", "idVendor"), std::nullopt);
  // A file beside the tree's /sys is no attribute of anything in it.
  std::ofstream(dir.path() / "serial") << "outside\n";
  EXPECT_EQ(AttributeAbove(link, "serial"), std::nullopt);
}

}  // namespace
