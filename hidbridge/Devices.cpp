// Discovery of the instruments among the HID devices and access to the one
// current device.
#include <algorithm>
#include <cstring>

#include "BridgeState.h"
#include "HidBridge.h"
#include "backends/ReportDescriptor.h"

namespace {

// Full name: bytes 2-63 of the device's first input report.
constexpr size_t FullNameOffset = 2;
constexpr size_t FullNameLength = 62;

// The record of a filled slot; nullptr for an empty slot or a bad index.
DeviceRecord* Slot(int index) {
  if (index < 0 || index >= DeviceSlots) return nullptr;
  return DeviceTable[index];
}

}  // namespace

int HID_Init() noexcept {
  // The records stay allocated; only HID_UnInit releases them.
  std::fill(std::begin(DeviceTable), std::end(DeviceTable), nullptr);
  DeviceCount = 0;
  return 1;
}

void HID_UnInit() noexcept {
  for (DeviceRecord*& slot : DeviceTable) {
    delete slot;
    slot = nullptr;
  }
  // DeviceCount stays: HID_Init resets it.
}

int HID_FindDevices() noexcept {
  // Every open of the search goes through the current device, so none is
  // left open afterwards, even when nothing is found.
  CurrentDevice.reset();
  if (DeviceCount >= DeviceSlots) return DeviceCount;
  HidBackend& backend = SelectedBackend();
  for (const HidDeviceInfo& info : backend.Enumerate()) {
    if (TopLevelCollection{info.usagePage, info.usage} != InstrumentCollection) continue;
    // A device is retained only if it can be opened; it is closed again at
    // once, through the current device as every open of the library.
    CurrentDevice = backend.Open(info.path);
    const bool opened = CurrentDevice != nullptr;
    CurrentDevice.reset();
    if (!opened) continue;
    // Added even when an earlier call put the same device into the table.
    DeviceTable[DeviceCount++] = new DeviceRecord{&backend, info.path};
    if (DeviceCount == DeviceSlots) break;
  }
  return DeviceCount;
}

int HID_GetName(int index, char* buffer, int count) noexcept {
  DeviceRecord* record = Slot(index);
  if (!record || !buffer) return 0;
  // A handle of its own: the current device is left alone.
  std::unique_ptr<HidDevice> device = record->backend->Open(record->path);
  if (!device) return 0;
  std::u16string product;
  if (!device->ProductString(product)) return 0;
  // Byte k: the low byte of unit k, 0 beyond the string; no terminator.
  const int n = std::clamp(count, 0, int(ProductUnits));
  for (int k = 0; k < n; ++k)
    buffer[k] = static_cast<size_t>(k) < product.size() ? static_cast<char>(product[k] & 0xFF) : 0;
  return 1;
}

int HID_Open(int index) noexcept {
  DeviceRecord* record = Slot(index);
  if (!record) return 0;
  // A device left open by the caller is closed, not leaked.
  CurrentDevice.reset();
  CurrentDevice = record->backend->Open(record->path);
  return CurrentDevice ? 1 : 0;
}

void HID_Close() noexcept { CurrentDevice.reset(); }

int HidDevice::ReadLimit() const { return ReadLimitMs; }

int HID_Read(unsigned char* buffer, unsigned long length, unsigned long* done) noexcept {
  if (done) *done = 0;
  // As the system's read: a buffer shorter than the device's input reports
  // fails at once, and only the report's own bytes are written.
  if (!CurrentDevice || !buffer || length < CurrentDevice->InputReportLength()) return 0;
  size_t size = 0;
  if (CurrentDevice->Read(buffer, length, CurrentDevice->ReadLimit(), size) != ReadResult::Report) return 0;
  if (done) *done = static_cast<unsigned long>(size);
  return 1;
}

int HID_Write(unsigned char* buffer, unsigned long length, unsigned long* done) noexcept {
  if (done) *done = 0;
  if (!CurrentDevice || !buffer || length == 0) return 0;
  const long written = CurrentDevice->Write(buffer, length);
  if (written < 0) return 0;
  if (done) *done = static_cast<unsigned long>(written);
  return 1;
}

int HID_GetFullName(int index, char* buffer, int length) noexcept {
  if (HID_Open(index) != 1) {
    HID_Close();
    return 0;
  }
  // The device sends its name in its input reports, which must be as long
  // as the caller says (the instruments' 64 bytes) and fit our buffer.
  if (!buffer || length < 1 || static_cast<size_t>(length) > ReportLength) {
    HID_Close();
    return 0;
  }
  unsigned char report[ReportLength] = {};
  unsigned long done = 0;
  if (!HID_Read(report, static_cast<unsigned long>(length), &done) || done != static_cast<unsigned long>(length)) {
    HID_Close();
    return 0;
  }
  // The caller's 63 bytes: report bytes 2-63, then a zero byte.
  std::memcpy(buffer, report + FullNameOffset, FullNameLength);
  buffer[FullNameLength] = 0;
  HID_Close();
  return 1;
}

int TestFunction(unsigned char value) noexcept {
  // Two bytes: @0 report number 0, @1 the value.
  unsigned char bytes[2] = {0, value};
  unsigned long done = 0;
  return HID_Write(bytes, sizeof bytes, &done) ? static_cast<int>(done) : 0;
}
