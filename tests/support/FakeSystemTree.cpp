#include "FakeSystemTree.h"

#include <cctype>
#include <fstream>

namespace fs = std::filesystem;

namespace {

void WriteAttribute(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text << "\n";
}

}  // namespace

FakeSystemTree::FakeSystemTree(fs::path root) : root_(std::move(root)) {
  for (const char* sub : {"sys/devices/usb1", "sys/bus/usb-serial/devices", "sys/bus/usb-serial/drivers", "sys/class/hidraw",
                          "dev"})
    fs::create_directories(root_ / sub);
}

fs::path FakeSystemTree::Dev(const std::string& name) const { return root_ / "dev" / name; }

fs::path FakeSystemTree::AddUsbDevice(const std::string& port, const std::string& vendor, const std::string& product,
                                      const std::string& productName) {
  const fs::path device = root_ / "sys/devices/usb1" / port;
  WriteAttribute(device / "idVendor", vendor);
  WriteAttribute(device / "idProduct", product);
  WriteAttribute(device / "product", productName);
  return device;
}

fs::path FakeSystemTree::AddUsbSerialTty(const fs::path& usbDevice, const std::string& tty, const std::string& driver) {
  const fs::path own = usbDevice / (usbDevice.filename().string() + ":1.0") / tty;
  fs::create_directories(own / "tty" / tty);
  const fs::path drivers = root_ / "sys/bus/usb-serial/drivers" / driver;
  fs::create_directories(drivers);
  fs::create_symlink(drivers, own / "driver");
  fs::create_symlink(own, root_ / "sys/bus/usb-serial/devices" / tty);
  return own;
}

fs::path FakeSystemTree::AddHidraw(const fs::path& usbDevice, const std::string& node, const std::string& name) {
  std::string vendor, product;
  std::ifstream(usbDevice / "idVendor") >> vendor;
  std::ifstream(usbDevice / "idProduct") >> product;
  // The HID device is named bus:vendor:product.instance, the ids in upper case.
  std::string id = "0003:" + vendor + ":" + product + ".0001";
  for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const fs::path hid = usbDevice / (usbDevice.filename().string() + ":1.0") / id;
  WriteAttribute(hid / "uevent", "DRIVER=hid-generic\nHID_ID=0003:0000" + id.substr(5, 4) + ":0000" +
                                     id.substr(10, 4) + "\nHID_NAME=" + name + "\nHID_UNIQ=");
  const fs::path own = hid / "hidraw" / node;
  fs::create_directories(own);
  fs::create_symlink(hid, own / "device");
  fs::create_symlink(own, root_ / "sys/class/hidraw" / node);
  return own;
}
