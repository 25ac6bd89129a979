// HID devices on Windows as SetupAPI and hid.dll describe them, for the
// bridge library's device list and the ports command's survey alike (inline:
// the bridge library links nothing of the program): the present interfaces
// of the HID class and each device's top-level collection with its report
// lengths.
#pragma once

#include <windows.h>
// After windows.h. mingw-w64's HID headers declare no C linkage of their own.
extern "C" {
#include <hidsdi.h>
}
#include <setupapi.h>

#include <string>
#include <vector>

// The instruments' collection: the vendor-defined page, usage 1, reports
// of 64 bytes after the report number, which Windows counts: 65.
inline constexpr USAGE InstrumentUsagePage = 0xFF00;
inline constexpr USAGE InstrumentUsage = 0x0001;
inline constexpr USHORT InstrumentReportBytes = 65;

struct HidCaps {
  USAGE usagePage = 0;
  USAGE usage = 0;
  USHORT inputBytes = 0;   // InputReportByteLength, the report number included
  USHORT outputBytes = 0;  // OutputReportByteLength
};

// The device paths of the present HID interfaces (ASCII, as SetupAPI gives
// them); false with the system's error code when the list cannot be had.
inline bool HidInterfacePaths(std::vector<std::string>& paths, DWORD& error) {
  GUID hidClass;
  HidD_GetHidGuid(&hidClass);
  HDEVINFO set = SetupDiGetClassDevsA(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return false;
  }
  for (DWORD member = 0;; ++member) {
    SP_DEVICE_INTERFACE_DATA entry{};
    entry.cbSize = sizeof entry;
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &hidClass, member, &entry)) break;
    // The detail record: its size first, then the record with the size of
    // its fixed part in its first field.
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailA(set, &entry, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) continue;
    std::vector<char> record(size);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(record.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (SetupDiGetDeviceInterfaceDetailA(set, &entry, detail, size, nullptr, nullptr)) paths.push_back(detail->DevicePath);
  }
  SetupDiDestroyDeviceInfoList(set);
  return true;
}

// The top-level collection's capabilities of an open device; false with
// what failed ("preparsed data" and the system's code, or "capabilities"
// and the status) when they cannot be had.
inline bool ReadHidCaps(HANDLE device, HidCaps& caps, std::string& failed, long& code) {
  PHIDP_PREPARSED_DATA preparsed = nullptr;
  if (!HidD_GetPreparsedData(device, &preparsed)) {
    failed = "preparsed data";
    code = static_cast<long>(GetLastError());
    return false;
  }
  HIDP_CAPS got{};
  const NTSTATUS status = HidP_GetCaps(preparsed, &got);
  HidD_FreePreparsedData(preparsed);
  if (status != HIDP_STATUS_SUCCESS) {
    failed = "capabilities";
    code = static_cast<long>(status);
    return false;
  }
  caps = {got.UsagePage, got.Usage, got.InputReportByteLength, got.OutputReportByteLength};
  return true;
}

// What is wrong with a device of the instruments' collection whose report
// lengths are not the instruments' 65 bytes; empty when they are. Its
// reports are still read and written as 64 bytes after the report number.
inline std::string ReportLengthMismatch(const HidCaps& caps) {
  if (caps.inputBytes == InstrumentReportBytes && caps.outputBytes == InstrumentReportBytes) return {};
  return "reports of " + std::to_string(caps.inputBytes) + " bytes in and " + std::to_string(caps.outputBytes) +
         " out (the report number included), not the instruments' " + std::to_string(InstrumentReportBytes) +
         ": read and written as 64-byte reports all the same, which such a device may refuse";
}
