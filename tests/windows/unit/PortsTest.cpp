// The ports command's survey on Windows: a USB serial adapter's port above
// the scan range (COM12 here, as the system's device map and SetupAPI's
// Ports class list it) is listed with its friendly name and how to reach it.
// The test enters the port into the device map and a device of the Ports
// class into SetupAPI, as a port driver does, and takes both out again.
#include <windows.h>
#include <setupapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "LinkOpen.h"
#include "LinkState.h"
#include "Ports.h"
#include "Utf16_win.h"

namespace {

constexpr GUID PortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
constexpr const wchar_t* DeviceMap = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr const wchar_t* MapEntry = L"\\Device\\LinewrightTestSerial";

// A port as a USB serial adapter's driver enters it: its name in the
// device map, a device of the Ports class with the friendly name and the
// port's name in its key. Gone again at the end.
class AdapterPort {
 public:
  AdapterPort(int n, const std::wstring& friendly) {
    const std::wstring port = L"COM" + std::to_wstring(n);
    HKEY map = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, DeviceMap, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &map,
                        nullptr) == ERROR_SUCCESS) {
      mapped_ = RegSetValueExW(map, MapEntry, 0, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
                               static_cast<DWORD>((port.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
      RegCloseKey(map);
    }
    set_ = SetupDiCreateDeviceInfoList(&PortsClass, nullptr);
    if (set_ == INVALID_HANDLE_VALUE) return;
    device_.cbSize = sizeof device_;
    if (!SetupDiCreateDeviceInfoW(set_, L"Ports", &PortsClass, nullptr, nullptr, DICD_GENERATE_ID, &device_)) return;
    if (!SetupDiRegisterDeviceInfo(set_, &device_, 0, nullptr, nullptr, nullptr)) return;
    registered_ = true;
    SetupDiSetDeviceRegistryPropertyW(set_, &device_, SPDRP_FRIENDLYNAME, reinterpret_cast<const BYTE*>(friendly.c_str()),
                                      static_cast<DWORD>((friendly.size() + 1) * sizeof(wchar_t)));
    HKEY key = SetupDiCreateDevRegKeyW(set_, &device_, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
    if (key != INVALID_HANDLE_VALUE) {
      RegSetValueExW(key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
                     static_cast<DWORD>((port.size() + 1) * sizeof(wchar_t)));
      RegCloseKey(key);
    }
  }
  ~AdapterPort() {
    if (registered_) SetupDiRemoveDevice(set_, &device_);
    if (set_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set_);
    HKEY map = nullptr;
    if (mapped_ && RegOpenKeyExW(HKEY_LOCAL_MACHINE, DeviceMap, 0, KEY_SET_VALUE, &map) == ERROR_SUCCESS) {
      RegDeleteValueW(map, MapEntry);
      RegCloseKey(map);
    }
  }
  bool Ready() const { return mapped_ && registered_; }

 private:
  bool mapped_ = false, registered_ = false;
  HDEVINFO set_ = INVALID_HANDLE_VALUE;
  SP_DEVINFO_DATA device_{};
};

TEST(Ports, APortAboveTheScanIsListedWithItsNameAndHowToReachIt) {
  const int n = 12;
  ResetLink();
  const AdapterPort adapter(n, L"USB Serial Port (COM" + std::to_wstring(n) + L")");
  ASSERT_TRUE(adapter.Ready());

  const PortReport report = SurveyPorts();
  const auto port = std::find_if(report.com.begin(), report.com.end(), [n](const ComMapping& m) { return m.port == n; });
  ASSERT_NE(port, report.com.end()) << "COM" << n << " is not listed";
  EXPECT_TRUE(port->exists);
  EXPECT_FALSE(port->scanned);
  EXPECT_EQ(port->name, "USB Serial Port (COM" + std::to_string(n) + ")");
  // The ports up to COM8 are listed as before.
  EXPECT_EQ(report.com.front().port, 1);
  EXPECT_GE(report.com.size(), 9u);

  const std::string text = PortReportText(report);
  const std::string line = "COM" + std::to_string(n) + ": \\\\.\\COM" + std::to_string(n) + " (\"USB Serial Port (COM" +
                           std::to_string(n) + ")\")  exists, may be opened  (not scanned: above the last port)\n" +
                           "  reach it with --port " + std::to_string(n) + " (the window: PORT" + std::to_string(n) +
                           " as its first argument)\n";
  EXPECT_NE(text.find(line), std::string::npos) << text;
  EXPECT_NE(PortReportJson(report).find("\"name\":\"USB Serial Port (COM" + std::to_string(n) + ")\""),
            std::string::npos);
}

}  // namespace
