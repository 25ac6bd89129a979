// Real HID devices through hidapi on hidraw.
//
// hidraw hands over the reports of a device without report numbers without
// that byte. Our buffers always hold a whole report: byte 0 the report
// number 0, the report's 63 bytes after it. hid_write takes the report
// number first (the kernel drops a 0 before the report goes out); hid_read
// delivers the bytes without it, so they go to buffer + 1.
#include "HidapiBackend.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <system_error>

#include "../BridgeState.h"
#include "Backend.h"
#include "ReportDescriptor.h"
#include "Utf16.h"

namespace {

constexpr const char* HidrawSysfs = "/sys/class/hidraw";
// Puts /sys under another folder, for fake system trees in tests.
constexpr const char* SysRootVariable = "LINEWRIGHT_SYSROOT";
// Largest report hidraw passes.
constexpr size_t MaxHidrawReport = 4096;

const HidapiCalls RealHidapi{hid_enumerate, hid_free_enumeration, hid_open_path,     hid_close,
                             hid_read_timeout, hid_write,        hid_get_product_string, hid_error};

}  // namespace

HidapiCalls Hidapi = RealHidapi;

namespace {

struct CloseDevice {
  void operator()(hid_device* device) const { Hidapi.close(device); }
};
using DeviceHandle = std::unique_ptr<hid_device, CloseDevice>;

struct FreeEnumeration {
  void operator()(hid_device_info* list) const { Hidapi.freeEnumeration(list); }
};

// hidapi's reason text, as bytes (its texts are ASCII).
std::string Reason(hid_device* device) {
  const wchar_t* text = Hidapi.error(device);
  if (!text) return "unknown error";
  std::string out;
  for (; *text; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  return out;
}

// The report descriptor of a hidraw node, as the kernel keeps it in sysfs.
// Plain POSIX reads: a C++ stream would import symbols whose names contain
// "Open", which a caller binding by a part of a name must never meet.
std::optional<std::vector<uint8_t>> ReadDescriptor(const std::string& path) {
  const std::string node = path.substr(path.find_last_of('/') + 1);
  // Read at every lookup: a test may point it elsewhere between two.
  const char* root = std::getenv(SysRootVariable);
  const std::string file = std::string(root ? root : "") + HidrawSysfs + "/" + node + "/device/report_descriptor";
  auto fail = [&](int error) {
    LastError = "HID device " + path + ": report descriptor " + file + ": " + std::generic_category().message(error);
    return std::nullopt;
  };
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return fail(error);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  return bytes;
}

class HidrawDevice final : public HidDevice {
 public:
  HidrawDevice(DeviceHandle device, std::string path) : device_(std::move(device)), path_(std::move(path)) {}

  ReadResult Read(uint8_t* buffer, size_t length, int timeoutMs, size_t& size) override {
    // @0 report number 0 (not delivered by hidraw), @1.. the report's bytes.
    uint8_t report[MaxHidrawReport + 1] = {};
    const int n = Hidapi.readTimeout(device_.get(), report + 1, MaxHidrawReport, timeoutMs);
    if (n == 0) return ReadResult::Timeout;
    if (n < 0) {
      LastError = "HID device " + path_ + ": read: " + Reason(device_.get());
      return ReadResult::Failed;
    }
    const size_t real = static_cast<size_t>(n) + 1;
    if (real > length) {
      LastError = "HID device " + path_ + ": read: a report of " + std::to_string(real) +
                  " bytes does not fit a buffer of " + std::to_string(length);
      return ReadResult::Failed;
    }
    size = real;
    std::memcpy(buffer, report, size);
    return ReadResult::Report;
  }

  long Write(const uint8_t* buffer, size_t length) override {
    const int n = Hidapi.write(device_.get(), buffer, length);
    if (n < 0) {
      LastError = "HID device " + path_ + ": write: " + Reason(device_.get());
      return -1;
    }
    return n;
  }

  bool ProductString(std::u16string& product) override {
    wchar_t text[ProductUnits + 1] = {};
    if (Hidapi.getProductString(device_.get(), text, ProductUnits + 1) != 0) {
      LastError = "HID device " + path_ + ": product string: " + Reason(device_.get());
      return false;
    }
    // hidapi's wide characters are code points here.
    product.clear();
    for (const wchar_t* c = text; *c && c < text + ProductUnits; ++c)
      AppendUtf16(product, static_cast<char32_t>(*c));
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
    // hidapi lists a node once for each collection it finds, nested ones
    // included; each node is taken once, in the system's order, and its own
    // descriptor says what its top-level collections are.
    std::vector<std::string> paths;
    {
      const std::unique_ptr<hid_device_info, FreeEnumeration> list(Hidapi.enumerate(0, 0));
      std::set<std::string> seen;
      for (const hid_device_info* info = list.get(); info; info = info->next)
        if (info->path && seen.insert(info->path).second) paths.push_back(info->path);
    }
    std::vector<HidDeviceInfo> devices;
    for (const std::string& path : paths) {
      const std::optional<std::vector<uint8_t>> descriptor = ReadDescriptor(path);
      if (!descriptor) continue;
      const auto collections = TopLevelCollections(descriptor->data(), descriptor->size());
      if (!collections) {
        LastError = "HID device " + path + ": malformed report descriptor";
        continue;
      }
      for (const TopLevelCollection& c : *collections) devices.push_back({path, c.usagePage, c.usage});
    }
    return devices;
  }

  std::unique_ptr<HidDevice> Open(const std::string& path) override {
    DeviceHandle device(Hidapi.openPath(path.c_str()));
    if (!device) {
      LastError = "HID device " + path + ": open: " + Reason(nullptr);
      return nullptr;
    }
    return std::make_unique<HidrawDevice>(std::move(device), path);
  }
};

}  // namespace

void ResetHidapiBackend() {
  Hidapi = RealHidapi;
}

HidBackend& SystemBackend() {
  static HidrawDevices backend;
  return backend;
}
