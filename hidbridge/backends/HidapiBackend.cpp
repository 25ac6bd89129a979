// Real HID devices through hidapi on hidraw.
//
// hidraw hands over the reports of a device without report numbers without
// that byte. Our buffers always hold a whole report: byte 0 the report
// number 0, the report's 63 bytes after it. hid_write takes the report
// number first; hid_read delivers the bytes without it, so they go to
// buffer + 1.
#include <hidapi.h>

#include <algorithm>
#include <cstring>

#include "../BridgeState.h"
#include "Backend.h"

namespace {

// Largest report hidraw passes.
constexpr size_t MaxHidrawReport = 4096;
// Units HidD_GetProductString could fill: 256 bytes of UTF-16.
constexpr size_t ProductUnits = 128;

struct CloseDevice {
  void operator()(hid_device* device) const { hid_close(device); }
};
using DeviceHandle = std::unique_ptr<hid_device, CloseDevice>;

struct FreeEnumeration {
  void operator()(hid_device_info* list) const { hid_free_enumeration(list); }
};

// hidapi's reason text, as bytes (its texts are ASCII).
std::string Reason(hid_device* device) {
  const wchar_t* text = hid_error(device);
  if (!text) return "unknown error";
  std::string out;
  for (; *text; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  return out;
}

class HidrawDevice final : public HidDevice {
 public:
  HidrawDevice(DeviceHandle device, std::string path) : device_(std::move(device)), path_(std::move(path)) {}

  ReadResult Read(uint8_t* buffer, size_t length, int timeoutMs, size_t& size) override {
    // @0 report number 0 (not delivered by hidraw), @1.. the report's bytes.
    uint8_t report[MaxHidrawReport + 1] = {};
    const int n = hid_read_timeout(device_.get(), report + 1, MaxHidrawReport, timeoutMs);
    if (n == 0) return ReadResult::Timeout;
    if (n < 0) {
      LastError = "HID device " + path_ + ": read: " + Reason(device_.get());
      return ReadResult::Failed;
    }
    size = static_cast<size_t>(n) + 1;
    std::memcpy(buffer, report, std::min(length, sizeof report));
    if (length > sizeof report) std::memset(buffer + sizeof report, 0, length - sizeof report);
    return ReadResult::Report;
  }

  long Write(const uint8_t* buffer, size_t length) override {
    const int n = hid_write(device_.get(), buffer, length);
    if (n < 0) {
      LastError = "HID device " + path_ + ": write: " + Reason(device_.get());
      return -1;
    }
    return n;
  }

  bool ProductString(std::u32string& product) override {
    wchar_t text[ProductUnits + 1] = {};
    if (hid_get_product_string(device_.get(), text, ProductUnits + 1) != 0) {
      LastError = "HID device " + path_ + ": product string: " + Reason(device_.get());
      return false;
    }
    product.assign(text, text + std::wcslen(text));
    return true;
  }

  // The instruments' reports are 64 bytes; their capabilities are not read.
  size_t InputReportLength() const override { return ReportLength; }

 private:
  DeviceHandle device_;
  std::string path_;
};

class HidrawDevices final : public HidBackend {
 public:
  std::vector<HidDeviceInfo> Enumerate() override {
    std::vector<HidDeviceInfo> devices;
    // One entry per top-level collection, in the system's order.
    const std::unique_ptr<hid_device_info, FreeEnumeration> list(hid_enumerate(0, 0));
    for (const hid_device_info* info = list.get(); info; info = info->next) {
      if (!info->path) continue;
      HidDeviceInfo device{info->path, info->usage_page, info->usage, {}};
      if (info->product_string)
        device.product.assign(info->product_string, info->product_string + std::wcslen(info->product_string));
      devices.push_back(std::move(device));
    }
    return devices;
  }

  std::unique_ptr<HidDevice> Open(const std::string& path) override {
    DeviceHandle device(hid_open_path(path.c_str()));
    if (!device) {
      LastError = "HID device " + path + ": open: " + Reason(nullptr);
      return nullptr;
    }
    return std::make_unique<HidrawDevice>(std::move(device), path);
  }
};

}  // namespace

HidBackend& HidapiBackend() {
  static HidrawDevices backend;
  return backend;
}
