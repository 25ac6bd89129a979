// Real HID devices on Windows: SetupAPI lists the present interfaces of the
// HID class, hid.dll gives each device's top-level collection and product
// string, and the reports go through ReadFile and WriteFile on the device
// path opened with CreateFileA.
//
// Windows hands over whole reports with their report number in byte 0, as
// our buffers hold them; nothing is added or taken away here.
//
// The handle is opened for overlapped input and output, the one change to
// plain synchronous calls: a read that sees no report within its time limit
// is cancelled, so no call can hang its caller on a silent device.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "../BridgeState.h"
#include "SystemReason_win.h"
#include "Backend.h"
#include "HidCaps_win.h"

namespace {

void Fail(const std::string& path, const char* what, DWORD error) {
  LastError = "HID device " + path + ": " + what + ": " + SystemReason(error);
}

struct CloseHandleOf {
  void operator()(HANDLE handle) const {
    if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using Handle = std::unique_ptr<void, CloseHandleOf>;

// Read and write access, shared for reading and writing, as the instruments'
// programs open them.
Handle OpenPath(const std::string& path, DWORD flags) {
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    Fail(path, "open", GetLastError());
    return nullptr;
  }
  return Handle(handle);
}

class WindowsDevice final : public HidDevice {
 public:
  WindowsDevice(Handle device, Handle event, std::string path)
      : device_(std::move(device)), event_(std::move(event)), path_(std::move(path)) {}

  ReadResult Read(uint8_t* buffer, size_t length, int timeoutMs, size_t& size) override {
    DWORD got = 0;
    switch (Transfer(false, buffer, length, timeoutMs, got)) {
      case ReadResult::Report:
        size = got;
        return ReadResult::Report;
      case ReadResult::Timeout:
        return ReadResult::Timeout;
      default:
        return ReadResult::Failed;
    }
  }

  long Write(const uint8_t* buffer, size_t length) override {
    DWORD done = 0;
    return Transfer(true, const_cast<uint8_t*>(buffer), length, ReadLimitMs, done) == ReadResult::Report
               ? static_cast<long>(done)
               : -1;
  }

  bool ProductString(std::u16string& product) override {
    wchar_t text[ProductUnits] = {};
    if (!HidD_GetProductString(device_.get(), text, sizeof text)) {
      Fail(path_, "product string", GetLastError());
      return false;
    }
    product.clear();
    for (size_t k = 0; k < ProductUnits && text[k]; ++k) product.push_back(static_cast<char16_t>(text[k]));
    return true;
  }

  // The instruments' reports are 64 bytes, whatever the capabilities say
  // (a mismatch is in the error text of the enumeration).
  size_t InputReportLength() const override { return ReportLength; }

 private:
  // One ReadFile or WriteFile, waited for at most timeoutMs and cancelled
  // after that.
  ReadResult Transfer(bool write, uint8_t* buffer, size_t length, int timeoutMs, DWORD& done) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event_.get();
    ResetEvent(event_.get());
    const DWORD n = static_cast<DWORD>(length);
    const BOOL started = write ? WriteFile(device_.get(), buffer, n, &done, &overlapped)
                               : ReadFile(device_.get(), buffer, n, &done, &overlapped);
    const char* what = write ? "write" : "read";
    if (!started && GetLastError() != ERROR_IO_PENDING) {
      Fail(path_, what, GetLastError());
      return ReadResult::Failed;
    }
    if (WaitForSingleObject(event_.get(), static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) {
      CancelIo(device_.get());
      // Waits for the cancel; a transfer that ended meanwhile still counts.
      if (GetOverlappedResult(device_.get(), &overlapped, &done, TRUE)) return ReadResult::Report;
      return ReadResult::Timeout;
    }
    if (!GetOverlappedResult(device_.get(), &overlapped, &done, FALSE)) {
      Fail(path_, what, GetLastError());
      return ReadResult::Failed;
    }
    return ReadResult::Report;
  }

  Handle device_;
  Handle event_;
  std::string path_;
};

// The usage page and usage of a device's top-level collection; false when
// its capabilities cannot be had. A device of the instruments' collection
// whose reports are not theirs in length stays in the list (its reports
// are 64 bytes all the same), and the library's error text says so: then
// "no instrument found" has a reason.
bool TopLevelUsage(HANDLE device, const std::string& path, USAGE& page, USAGE& usage) {
  HidCaps caps;
  std::string failed;
  long code = 0;
  if (!ReadHidCaps(device, caps, failed, code)) {
    LastError = "HID device " + path + ": " + failed + ": " +
                (failed == "capabilities" ? "status " + std::to_string(code) : SystemReason(static_cast<DWORD>(code)));
    return false;
  }
  page = caps.usagePage;
  usage = caps.usage;
  if (page == InstrumentUsagePage && usage == InstrumentUsage)
    if (const std::string mismatch = ReportLengthMismatch(caps); !mismatch.empty())
      LastError = "HID device " + path + ": " + mismatch;
  return true;
}

class WindowsDevices final : public HidBackend {
 public:
  std::vector<HidDeviceInfo> Enumerate() override {
    std::vector<HidDeviceInfo> devices;
    std::vector<std::string> paths;
    DWORD error = 0;
    if (!HidInterfacePaths(paths, error)) {
      LastError = "HID devices: device set: " + SystemReason(error);
      return devices;
    }
    for (const std::string& path : paths) {
      const Handle device = OpenPath(path, 0);
      if (!device) continue;
      USAGE page = 0, usage = 0;
      if (TopLevelUsage(device.get(), path, page, usage)) devices.push_back({path, page, usage});
    }
    return devices;
  }

  std::unique_ptr<HidDevice> Open(const std::string& path) override {
    Handle device = OpenPath(path, FILE_FLAG_OVERLAPPED);
    if (!device) return nullptr;
    Handle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!event) {
      Fail(path, "event", GetLastError());
      return nullptr;
    }
    return std::make_unique<WindowsDevice>(std::move(device), std::move(event), path);
  }
};

}  // namespace

HidBackend& SystemBackend() {
  static WindowsDevices backend;
  return backend;
}
