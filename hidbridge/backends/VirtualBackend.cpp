// Virtual HID devices, so that the simulator and the tests meet the bridge
// without hardware. The folder named by HIDBRIDGE_VIRTUAL_DIR holds one
// listening Unix socket of type SOCK_SEQPACKET per device, each entry named
// "<something>.sock"; they are enumerated in ascending name order.
//
// On every connection the device first sends one info message, text lines
// "key=value":
//   usage_page=0xFF00
//   usage=0x0001
//   input_report_length=64
//   product=<text, UTF-8>
// After it, every message from the device is one input report and every
// message to it one output report, report number first.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "../BridgeState.h"
#include "Backend.h"
#include "Utf16.h"

namespace {

// Names the folder of the virtual devices; set = no real devices are used.
constexpr const char* VirtualDirVariable = "HIDBRIDGE_VIRTUAL_DIR";
constexpr std::string_view DeviceSuffix = ".sock";
// An info message longer than this is malformed.
constexpr size_t MaxInfoLength = 4096;

std::string SystemReason(int error) { return std::generic_category().message(error); }

void Fail(const std::string& path, const char* what, int error) {
  LastError = "virtual HID device " + path + ": " + what + ": " + SystemReason(error);
}

void Fail(const std::string& path, const std::string& what) {
  LastError = "virtual HID device " + path + ": " + what;
}

// An owned file descriptor.
class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Waits for the socket to become ready for events, at most timeoutMs.
// 1 ready, 0 time limit passed, -1 failure (errno set).
int WaitFor(int fd, short events, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 0)));
    if (n > 0) return 1;
    if (n == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

// One message into buffer; the message's real length, even when cut to the
// buffer. 0 = the device has closed its end, -1 failure (errno set).
ssize_t ReceiveMessage(int fd, void* buffer, size_t length, int flags = 0) {
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, length, flags | MSG_TRUNC | MSG_DONTWAIT);
    if (n >= 0 || errno != EINTR) return n;
  }
}

struct DeviceInfoMessage {
  uint16_t usagePage = 0;
  uint16_t usage = 0;
  size_t inputReportLength = 0;
  bool hasProduct = false;
  std::u16string product;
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
    }
  }
  return hasPage && hasUsage && hasLength;
}

class VirtualDevice final : public HidDevice {
 public:
  VirtualDevice(Socket socket, DeviceInfoMessage info) : socket_(std::move(socket)), info_(std::move(info)) {}

  ReadResult Read(uint8_t* buffer, size_t length, int timeoutMs, size_t& size) override {
    const int ready = WaitFor(socket_.get(), POLLIN, timeoutMs);
    if (ready == 0) return ReadResult::Timeout;
    if (ready < 0) return ReadResult::Failed;
    // The report's length first (MSG_TRUNC gives it whole): one that does
    // not fit is taken off the queue without touching the buffer.
    const ssize_t n = ReceiveMessage(socket_.get(), nullptr, 0, MSG_PEEK);
    // 0: the device closed its end (an empty message is no report either).
    if (n <= 0) return ReadResult::Failed;
    if (static_cast<size_t>(n) > length) {
      ReceiveMessage(socket_.get(), nullptr, 0);
      LastError = "virtual HID device: a report of " + std::to_string(n) + " bytes does not fit a buffer of " +
                  std::to_string(length);
      return ReadResult::Failed;
    }
    if (ReceiveMessage(socket_.get(), buffer, length) != n) return ReadResult::Failed;
    size = static_cast<size_t>(n);
    return ReadResult::Report;
  }

  long Write(const uint8_t* buffer, size_t length) override {
    if (WaitFor(socket_.get(), POLLOUT, ReadLimitMs) != 1) return -1;
    for (;;) {
      const ssize_t n = ::send(socket_.get(), buffer, length, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n >= 0) return static_cast<long>(n);
      if (errno != EINTR) return -1;
    }
  }

  bool ProductString(std::u16string& product) override {
    if (!info_.hasProduct) return false;
    product = info_.product;
    return true;
  }

  size_t InputReportLength() const override { return info_.inputReportLength; }

  const DeviceInfoMessage& Info() const { return info_; }

 private:
  Socket socket_;
  DeviceInfoMessage info_;
};

std::unique_ptr<VirtualDevice> Connect(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    Fail(path, "connect", ENAMETOOLONG);
    return nullptr;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Non-blocking throughout: a device whose queue of connections is full
  // refuses at once instead of holding the caller.
  Socket socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.get() < 0) {
    Fail(path, "socket", errno);
    return nullptr;
  }
  int rc;
  do rc = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  while (rc < 0 && errno == EINTR);
  if (rc < 0) {
    Fail(path, "connect", errno);
    return nullptr;
  }
  const int ready = WaitFor(socket.get(), POLLIN, ReadLimitMs);
  if (ready <= 0) {
    if (ready == 0)
      Fail(path, "no info message within " + std::to_string(ReadLimitMs) + " ms");
    else
      Fail(path, "poll", errno);
    return nullptr;
  }
  std::string text(MaxInfoLength, '\0');
  const ssize_t n = ReceiveMessage(socket.get(), text.data(), text.size());
  if (n < 0) {
    Fail(path, "receiving the info message", errno);
    return nullptr;
  }
  if (n == 0) {
    Fail(path, "closed before its info message");
    return nullptr;
  }
  if (static_cast<size_t>(n) > MaxInfoLength) {
    Fail(path, "info message longer than " + std::to_string(MaxInfoLength) + " bytes");
    return nullptr;
  }
  text.resize(static_cast<size_t>(n));
  DeviceInfoMessage info;
  if (!ParseInfo(text, info)) {
    Fail(path, "malformed info message");
    return nullptr;
  }
  return std::make_unique<VirtualDevice>(std::move(socket), std::move(info));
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
      if (name.size() > DeviceSuffix.size() && name.ends_with(DeviceSuffix)) names.push_back(it->path().string());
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

HidBackend& VirtualBackend() {
  static VirtualDevices backend;
  return backend;
}

HidBackend& SelectedBackend() {
  return std::getenv(VirtualDirVariable) ? VirtualBackend() : HidapiBackend();
}
