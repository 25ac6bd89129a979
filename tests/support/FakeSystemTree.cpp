#include "FakeSystemTree.h"

#include <cctype>
#include <fstream>

namespace fs = std::filesystem;

namespace {

void WriteAttribute(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text << "\n";
}

// /sys/class/tty/<tty>: the tty's class device below `parent`, whose device
// link points back at `parent`.
void AddTtyClassDevice(const fs::path& root, const fs::path& parent, const std::string& tty) {
  const fs::path classDevice = parent / "tty" / tty;
  fs::create_directories(classDevice);
  fs::create_symlink(parent, classDevice / "device");
  fs::create_directories(root / "sys/class/tty");
  fs::create_symlink(classDevice, root / "sys/class/tty" / tty);
}

}  // namespace

FakeSystemTree::FakeSystemTree(fs::path root) : root_(std::move(root)) {
  for (const char* sub : {"sys/devices/usb1", "sys/bus/usb-serial/devices", "sys/bus/usb-serial/drivers",
                          "sys/bus/usb/drivers", "sys/class/hidraw", "sys/class/tty", "dev"})
    fs::create_directories(root_ / sub);
  // The root hub, a USB device of its own above every device of the tree.
  WriteAttribute(root_ / "sys/devices/usb1/idVendor", "1d6b");
  WriteAttribute(root_ / "sys/devices/usb1/idProduct", "0002");
  WriteAttribute(root_ / "sys/devices/usb1/product", "xHCI Host Controller");
}

fs::path FakeSystemTree::Dev(const std::string& name) const { return root_ / "dev" / name; }

fs::path FakeSystemTree::AddUsbDevice(const std::string& port, const std::string& vendor, const std::string& product,
                                      const std::optional<std::string>& productName) {
  const fs::path device = root_ / "sys/devices/usb1" / port;
  WriteAttribute(device / "idVendor", vendor);
  WriteAttribute(device / "idProduct", product);
  if (productName) WriteAttribute(device / "product", *productName);
  return device;
}

fs::path FakeSystemTree::AddUsbSerialTty(const fs::path& usbDevice, const std::string& tty, const std::string& driver) {
  const fs::path own = usbDevice / (usbDevice.filename().string() + ":1.0") / tty;
  fs::create_directories(own);
  const fs::path drivers = root_ / "sys/bus/usb-serial/drivers" / driver;
  fs::create_directories(drivers);
  fs::create_symlink(drivers, own / "driver");
  fs::create_symlink(own, root_ / "sys/bus/usb-serial/devices" / tty);
  AddTtyClassDevice(root_, own, tty);
  return own;
}

fs::path FakeSystemTree::AddAcmTty(const fs::path& usbDevice, const std::string& tty) {
  const fs::path interface = usbDevice / (usbDevice.filename().string() + ":1.0");
  fs::create_directories(interface);
  const fs::path driver = root_ / "sys/bus/usb/drivers/cdc_acm";
  fs::create_directories(driver);
  if (!fs::exists(interface / "driver")) fs::create_symlink(driver, interface / "driver");
  AddTtyClassDevice(root_, interface, tty);
  return interface / "tty" / tty;
}

fs::path FakeSystemTree::AddHidraw(const fs::path& usbDevice, const std::string& node, const std::string& name,
                                   const std::vector<uint8_t>& descriptor) {
  std::string vendor, product;
  std::ifstream(usbDevice / "idVendor") >> vendor;
  std::ifstream(usbDevice / "idProduct") >> product;
  // The HID device is named bus:vendor:product.instance, the ids in upper case.
  std::string id = "0003:" + vendor + ":" + product + ".0001";
  for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const fs::path hid = usbDevice / (usbDevice.filename().string() + ":1.0") / id;
  WriteAttribute(hid / "uevent", "DRIVER=hid-generic\nHID_ID=0003:0000" + id.substr(5, 4) + ":0000" +
                                     id.substr(10, 4) + "\nHID_NAME=" + name + "\nHID_UNIQ=");
  std::ofstream(hid / "report_descriptor", std::ios::binary)
      .write(reinterpret_cast<const char*>(descriptor.data()), static_cast<std::streamsize>(descriptor.size()));
  const fs::path own = hid / "hidraw" / node;
  fs::create_directories(own);
  fs::create_symlink(hid, own / "device");
  fs::create_symlink(own, root_ / "sys/class/hidraw" / node);
  return own;
}

std::vector<uint8_t> FakeSystemTree::VendorDefinedDescriptor() {
  return {
      0x06, 0x00, 0xFF,  // Usage Page (vendor-defined 0xFF00)
      0x09, 0x01,        // Usage (1)
      0xA1, 0x01,        // Collection (Application)
      0x15, 0x00,        //   Logical Minimum (0)
      0x26, 0xFF, 0x00,  //   Logical Maximum (255)
      0x75, 0x08,        //   Report Size (8)
      0x95, 0x40,        //   Report Count (64)
      0x09, 0x01,        //   Usage (1)
      0x81, 0x02,        //   Input (Data, Variable, Absolute)
      0x09, 0x01,        //   Usage (1)
      0x91, 0x02,        //   Output (Data, Variable, Absolute)
      0xC0,              // End Collection
  };
}

std::vector<uint8_t> FakeSystemTree::MouseDescriptor() {
  return {
      0x05, 0x01,  // Usage Page (Generic Desktop)
      0x09, 0x02,  // Usage (Mouse)
      0xA1, 0x01,  // Collection (Application)
      0x09, 0x01,  //   Usage (Pointer)
      0xA1, 0x00,  //   Collection (Physical)
      0x05, 0x09,  //     Usage Page (Buttons)
      0x19, 0x01,  //     Usage Minimum (1)
      0x29, 0x03,  //     Usage Maximum (3)
      0x15, 0x00,  //     Logical Minimum (0)
      0x25, 0x01,  //     Logical Maximum (1)
      0x95, 0x03,  //     Report Count (3)
      0x75, 0x01,  //     Report Size (1)
      0x81, 0x02,  //     Input (Data, Variable, Absolute)
      0xC0,        //   End Collection
      0xC0,        // End Collection
  };
}
