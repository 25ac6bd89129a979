// The one small interface between the bridge and the HID devices of a
// platform. Each backend lives in a file of its own: hidapi (hidraw) on Linux
// and SetupAPI with hid.dll on Windows for real devices, the virtual devices
// (VirtualChannel.h) for the simulator and the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One top-level collection of a HID device as enumeration sees it; a device
// with several is listed once for each, as Windows lists them.
struct HidDeviceInfo {
  std::string path;          // what Open takes
  uint16_t usagePage = 0;    // of the top-level collection
  uint16_t usage = 0;
};

// Result of one report read.
enum class ReadResult {
  Report,   // a report arrived
  Timeout,  // none within the time limit
  Failed,   // the device failed or has gone
};

// One open device. Closing is the destructor.
// The product string's room in a device's descriptor: 256 bytes of UTF-16,
// all that HID_GetName hands over.
constexpr size_t ProductUnits = 128;

class HidDevice {
 public:
  virtual ~HidDevice() = default;
  // Reads one input report into buffer (room for length bytes), report
  // number in byte 0, and sets size to the report's length. Only the
  // report's bytes are written; a report longer than length is a failure,
  // as the system's read fails for a buffer too small.
  virtual ReadResult Read(uint8_t* buffer, size_t length, int timeoutMs, size_t& size) = 0;
  // Writes one output report, report number in byte 0. Returns the bytes
  // written, -1 on failure.
  virtual long Write(const uint8_t* buffer, size_t length) = 0;
  // The product string of the device's descriptor, in UTF-16 units (at most
  // ProductUnits of them); false when it cannot be had.
  virtual bool ProductString(std::u16string& product) = 0;
  // Length of the device's input reports, report number included.
  virtual size_t InputReportLength() const = 0;
  // How long HID_Read waits for a report: the library's read limit, unless
  // the device names a shorter one (a virtual device of a test).
  virtual int ReadLimit() const;
};

class HidBackend {
 public:
  virtual ~HidBackend() = default;
  // The devices present, in the platform's enumeration order. Devices that
  // cannot be questioned are left out.
  virtual std::vector<HidDeviceInfo> Enumerate() = 0;
  // Opens a device for reports; nullptr on failure (LastError says why).
  virtual std::unique_ptr<HidDevice> Open(const std::string& path) = 0;
};

// The backends. Both live as long as the library.
HidBackend& SystemBackend();  // the platform's real devices
HidBackend& VirtualBackend();

// The backend of the next enumeration: the virtual devices when
// HIDBRIDGE_VIRTUAL_DIR is set, else the real ones.
HidBackend& SelectedBackend();
