// Module state of the HID bridge library: the device table and the one
// current device. Plain state on purpose: the library keeps no locks, its
// caller (the editor's worker thread) makes one call at a time.
#pragma once

#include <memory>
#include <string>

#include "backends/Backend.h"

// Slots of the device table.
inline constexpr int DeviceSlots = 10;
// Every report the instruments exchange: report number and 63 bytes.
inline constexpr size_t ReportLength = 64;
// A read that sees no report for this long fails, so no call can hang its
// caller on a silent device.
inline constexpr int ReadLimitMs = 2000;

// What a filled slot holds: the device path and the backend that found it.
struct DeviceRecord {
  HidBackend* backend;
  std::string path;
};

// Slots 0 .. DeviceSlots-1; nullptr = empty. Records are allocated by
// HID_FindDevices and released only by HID_UnInit.
extern DeviceRecord* DeviceTable[DeviceSlots];
// Index of the next slot to fill: the slots filled since the last HID_Init.
extern int DeviceCount;
// The device open for reports; empty = none.
extern std::unique_ptr<HidDevice> CurrentDevice;
// Text of the last platform failure (which device, the system's reason), for
// diagnostics; the exports never show it.
extern std::string LastError;

// Back to the state at load, for tests: closes the current device, releases
// every record, empties the table.
void ResetBridgeState();
