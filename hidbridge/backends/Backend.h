// The one small interface between the bridge and the HID devices of a
// platform. Each backend lives in a file of its own: hidapi (hidraw) for real
// devices, the virtual devices (Unix sockets) for the simulator and the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One HID device as enumeration sees it.
struct HidDeviceInfo {
  std::string path;          // what Open takes
  uint16_t usagePage = 0;    // of the top-level collection
  uint16_t usage = 0;
  std::u32string product;    // product string, one code point a unit
};

// Result of one report read.
enum class ReadResult {
  Report,   // a report arrived
  Timeout,  // none within the time limit
  Failed,   // the device failed or has gone
};

// One open device. Closing is the destructor.
class HidDevice {
 public:
  virtual ~HidDevice() = default;
  // Reads one input report into buffer (length bytes), report number in byte
  // 0. A shorter report is padded with zeros, a longer one is cut; size
  // receives the report's real length, cut or not.
  virtual ReadResult Read(uint8_t* buffer, size_t length, int timeoutMs, size_t& size) = 0;
  // Writes one output report, report number in byte 0. Returns the bytes
  // written, -1 on failure.
  virtual long Write(const uint8_t* buffer, size_t length) = 0;
  // The product string of the device's descriptor; false when it cannot be had.
  virtual bool ProductString(std::u32string& product) = 0;
  // Length of the device's input reports, report number included.
  virtual size_t InputReportLength() const = 0;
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
HidBackend& HidapiBackend();
HidBackend& VirtualBackend();

// The backend of the next enumeration: the virtual devices when
// HIDBRIDGE_VIRTUAL_DIR is set, else the real ones.
HidBackend& SelectedBackend();
