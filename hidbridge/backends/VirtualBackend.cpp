// Virtual HID devices, so that the simulator and the tests meet the bridge
// without hardware. The folder named by HIDBRIDGE_VIRTUAL_DIR holds one entry
// per device, in the forms of VirtualChannel.h; they are enumerated in
// ascending byte order of their names.
//
// On every connection the device first sends one info message, text lines
// "key=value":
//   usage_page=0xFF00
//   usage=0x0001
//   input_report_length=64
//   product=<text, UTF-8>
//   read_limit_ms=<n>       optional: a read waits at most n ms for a
//                           report instead of the library's read limit
//                           (tests and the simulator, at their own pace)
// After it, every message from the device is one input report and every
// message to it one output report, report number first.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "../BridgeState.h"
#include "Backend.h"
#include "Utf16.h"
#include "VirtualChannel.h"

namespace {

// Names the folder of the virtual devices; set = no real devices are used.
constexpr const char* VirtualDirVariable = "HIDBRIDGE_VIRTUAL_DIR";
// An info message longer than this is malformed.
constexpr size_t MaxInfoLength = 4096;
// A port file longer than this holds no port.
constexpr size_t MaxPortFileLength = 64;

void Fail(const std::string& path, const std::string& what) {
  LastError = "virtual HID device " + path + ": " + what;
}

struct DeviceInfoMessage {
  uint16_t usagePage = 0;
  uint16_t usage = 0;
  size_t inputReportLength = 0;
  bool hasProduct = false;
  std::u16string product;
  int readLimitMs = ReadLimitMs;
};

// A number in C notation: decimal, or hexadecimal after 0x.
bool ParseNumber(std::string_view text, unsigned long max, unsigned long& value) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size() && value <= max;
}

// UTF-8 into UTF-16 units; a byte that starts no valid sequence becomes U+FFFD.
std::u16string DecodeUtf8(std::string_view text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    char32_t code = lead;
    if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      code = lead & 0x07;
    }
    bool valid = (lead < 0x80 || extra > 0) && i + extra < text.size();
    for (size_t k = 1; valid && k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = code << 6 | (next & 0x3F);
    }
    AppendUtf16(out, valid ? code : U'\uFFFD');
    i += valid ? extra + 1 : 1;
  }
  return out;
}

// Reads the info lines; false when a line is not "key=value" or a number
// is missing or out of range. Unknown keys are passed over.
bool ParseInfo(std::string_view text, DeviceInfoMessage& info) {
  bool hasPage = false, hasUsage = false, hasLength = false;
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) return false;
    const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    unsigned long number = 0;
    if (key == "usage_page") {
      if (!ParseNumber(value, 0xFFFF, number)) return false;
      info.usagePage = static_cast<uint16_t>(number);
      hasPage = true;
    } else if (key == "usage") {
      if (!ParseNumber(value, 0xFFFF, number)) return false;
      info.usage = static_cast<uint16_t>(number);
      hasUsage = true;
    } else if (key == "input_report_length") {
      if (!ParseNumber(value, 0xFFFF, number) || number == 0) return false;
      info.inputReportLength = number;
      hasLength = true;
    } else if (key == "product") {
      info.product = DecodeUtf8(value);
      info.hasProduct = true;
    } else if (key == "read_limit_ms") {
      // At most the library's own limit: no device makes a read wait longer.
      if (!ParseNumber(value, ReadLimitMs, number) || number == 0) return false;
      info.readLimitMs = static_cast<int>(number);
    }
  }
  return hasPage && hasUsage && hasLength;
}

class VirtualDevice final : public HidDevice {
 public:
  VirtualDevice(std::unique_ptr<VirtualChannel> channel, DeviceInfoMessage info)
      : channel_(std::move(channel)), info_(std::move(info)) {}

  ReadResult Read(uint8_t* buffer, size_t length, int timeoutMs, size_t& size) override {
    std::vector<uint8_t> report;
    const ReadResult result = channel_->Receive(report, timeoutMs);
    if (result != ReadResult::Report) return result;
    // An empty message is no report either.
    if (report.empty()) return ReadResult::Failed;
    if (report.size() > length) {
      LastError = "virtual HID device: a report of " + std::to_string(report.size()) +
                  " bytes does not fit a buffer of " + std::to_string(length);
      return ReadResult::Failed;
    }
    std::memcpy(buffer, report.data(), report.size());
    size = report.size();
    return ReadResult::Report;
  }

  long Write(const uint8_t* buffer, size_t length) override {
    if (length > MaxVirtualMessage || !channel_->Send(buffer, length, ReadLimitMs)) return -1;
    return static_cast<long>(length);
  }

  bool ProductString(std::u16string& product) override {
    if (!info_.hasProduct) return false;
    product = info_.product;
    return true;
  }

  size_t InputReportLength() const override { return info_.inputReportLength; }
  int ReadLimit() const override { return info_.readLimitMs; }

  const DeviceInfoMessage& Info() const { return info_; }

 private:
  std::unique_ptr<VirtualChannel> channel_;
  DeviceInfoMessage info_;
};

// Connects and takes the info message.
std::unique_ptr<VirtualDevice> Connect(const std::string& path) {
  std::unique_ptr<VirtualChannel> channel = ConnectVirtualChannel(path);
  if (!channel) return nullptr;
  std::vector<uint8_t> message;
  switch (channel->Receive(message, ReadLimitMs)) {
    case ReadResult::Report:
      break;
    case ReadResult::Timeout:
      Fail(path, "no info message within " + std::to_string(ReadLimitMs) + " ms");
      return nullptr;
    case ReadResult::Failed:
      Fail(path, "closed before its info message");
      return nullptr;
  }
  if (message.size() > MaxInfoLength) {
    Fail(path, "info message longer than " + std::to_string(MaxInfoLength) + " bytes");
    return nullptr;
  }
  DeviceInfoMessage info;
  if (message.empty() || !ParseInfo(std::string_view(reinterpret_cast<const char*>(message.data()), message.size()), info)) {
    Fail(path, "malformed info message");
    return nullptr;
  }
  return std::make_unique<VirtualDevice>(std::move(channel), std::move(info));
}

class VirtualDevices final : public HidBackend {
 public:
  std::vector<HidDeviceInfo> Enumerate() override {
    std::vector<HidDeviceInfo> devices;
    const char* folder = std::getenv(VirtualDirVariable);
    if (!folder) return devices;
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (IsVirtualDeviceName(name)) names.push_back(it->path().string());
    }
    if (error) LastError = std::string("virtual HID devices in ") + folder + ": " + error.message();
    // Ascending byte order of the names, all in the same folder.
    std::sort(names.begin(), names.end());
    for (const std::string& path : names) {
      // Connect, take the info, close again.
      if (const std::unique_ptr<VirtualDevice> device = Connect(path)) {
        const DeviceInfoMessage& info = device->Info();
        devices.push_back({path, info.usagePage, info.usage});
      }
    }
    return devices;
  }

  std::unique_ptr<HidDevice> Open(const std::string& path) override { return Connect(path); }
};

}  // namespace

std::optional<uint16_t> ParseTcpPort(std::string_view text) {
  if (text.ends_with("\n")) text.remove_suffix(1);
  if (text.ends_with("\r")) text.remove_suffix(1);
  unsigned long port = 0;
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      !ParseNumber(text, 0xFFFF, port) || port == 0)
    return std::nullopt;
  return static_cast<uint16_t>(port);
}

std::optional<uint16_t> ReadTcpPortFile(const std::string& path) {
  // C's stdio on purpose: the library imports nothing whose name holds a
  // part that its caller binds by.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    Fail(path, std::string("reading the port: ") + std::strerror(errno));
    return std::nullopt;
  }
  char text[MaxPortFileLength + 1];
  const size_t n = std::fread(text, 1, sizeof text, file);
  std::fclose(file);
  const std::optional<uint16_t> port = n <= MaxPortFileLength ? ParseTcpPort({text, n}) : std::nullopt;
  if (!port) Fail(path, "no TCP port in the file");
  return port;
}

HidBackend& VirtualBackend() {
  static VirtualDevices backend;
  return backend;
}

HidBackend& SelectedBackend() {
  return std::getenv(VirtualDirVariable) ? VirtualBackend() : SystemBackend();
}
