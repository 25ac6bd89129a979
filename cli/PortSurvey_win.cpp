// The ports command's survey on Windows: every COM port the system has
// (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: a USB serial adapter is COM9 or
// higher as often as not) and the ports up to the scan's last, with the
// friendly name of SetupAPI's Ports class ("USB Serial Port (COM7)") and
// whether the system knows the device (QueryDosDeviceW), all without
// opening a port; and the USB link's adapters and HID devices, with each
// device of the instruments' kind whose report lengths are not theirs.
#include <windows.h>
#include <setupapi.h>

#include <algorithm>
#include <map>
#include <set>

#include "Bridge.h"
#include "HidCaps_win.h"
#include "ComPort.h"
#include "D2xx.h"
#include "LinkState.h"
#include "Ports.h"
#include "Utf16_win.h"

namespace {

// The highest port number the system gives out.
constexpr int HighestComPort = 255;

// The Ports class of SetupAPI (COM and LPT ports): {4d36e978-e325-11ce-bfc1-08002be10318}.
constexpr GUID PortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// Whether the system has a device of this name: "\\.\COM3" or "COM3".
bool DeviceExists(const std::string& device) {
  std::string name = device;
  if (name.rfind("\\\\.\\", 0) == 0) name.erase(0, 4);
  wchar_t target[MAX_PATH];
  return QueryDosDeviceW(WideFromUtf8(name).c_str(), target, MAX_PATH) != 0;
}

// The number of "COM7", "com12"; 0 for any other name.
int ComNumber(std::wstring_view name) {
  if (name.size() < 4 || name.size() > 6 || _wcsnicmp(name.data(), L"COM", 3) != 0) return 0;
  int n = 0;
  for (wchar_t c : name.substr(3)) {
    if (c < L'0' || c > L'9') return 0;
    n = n * 10 + (c - L'0');
  }
  return n >= 1 && n <= HighestComPort ? n : 0;
}

// A string value of an open registry key; empty when it is not there.
std::wstring StringValue(HKEY key, const wchar_t* name) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) return {};
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS)
    return {};
  value.resize(wcsnlen(value.c_str(), value.size()));
  return value;
}

// The ports the system lists, from its device map.
std::set<int> SystemComPorts() {
  std::set<int> ports;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return ports;
  // Each value: the driver's device ("\Device\VCP0") and, as its data, the port's name.
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    wchar_t data[64];
    DWORD nameSize = 256, dataSize = sizeof data, type = 0;
    const LONG status = RegEnumValueW(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS || type != REG_SZ) continue;
    data[std::min<size_t>(dataSize / sizeof(wchar_t), 63)] = L'\0';
    if (const int n = ComNumber(data)) ports.insert(n);
  }
  RegCloseKey(key);
  return ports;
}

// Each port's friendly name, by its number.
std::map<int, std::string> ComFriendlyNames() {
  std::map<int, std::string> names;
  HDEVINFO set = SetupDiGetClassDevsW(&PortsClass, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return names;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
    // The port's name in the device's own key, as the port driver set it.
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    const int n = ComNumber(StringValue(key, L"PortName"));
    RegCloseKey(key);
    if (n == 0) continue;
    wchar_t friendly[256] = {};
    DWORD type = 0;
    if (SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_FRIENDLYNAME, &type, reinterpret_cast<BYTE*>(friendly),
                                          sizeof friendly - sizeof(wchar_t), nullptr) &&
        type == REG_SZ)
      names[n] = Utf8FromWide(friendly);
  }
  SetupDiDestroyDeviceInfoList(set);
  return names;
}

// The HID devices of the instruments' collection whose report lengths are
// not theirs: each its path and the lengths. Opened for no access at all,
// which reads the capabilities and touches no report.
std::vector<std::string> HidLengthMismatches() {
  std::vector<std::string> found;
  std::vector<std::string> paths;
  DWORD error = 0;
  if (!HidInterfacePaths(paths, error)) return found;
  for (const std::string& path : paths) {
    HANDLE device = CreateFileW(WideFromUtf8(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
    if (device == INVALID_HANDLE_VALUE) continue;
    HidCaps caps;
    std::string failed;
    long code = 0;
    if (ReadHidCaps(device, caps, failed, code) && caps.usagePage == InstrumentUsagePage &&
        caps.usage == InstrumentUsage)
      if (const std::string mismatch = ReportLengthMismatch(caps); !mismatch.empty())
        found.push_back(path + ": " + mismatch);
    CloseHandle(device);
  }
  return found;
}

}  // namespace

PortReport SurveyPorts(const std::string&) {
  PortReport r;
  // The ports up to the scan's last (at least COM1 to COM8), and every
  // port the system has above them.
  const std::set<int> system = SystemComPorts();
  std::set<int> listed = system;
  for (int n = 1; n <= std::max(ListedComPorts, LastPort); ++n) listed.insert(n);
  const std::map<int, std::string> friendly = ComFriendlyNames();
  for (const int n : listed) {
    ComMapping m;
    m.port = n;
    m.device = ComDevicePath(n);
    // The system's own device of the port exists when the device map
    // lists it; another device, when the system knows its name.
    m.exists = (system.count(n) && m.device == SystemComDevice(n)) || DeviceExists(m.device);
    // Whether another program holds it shows only when it is opened.
    m.accessible = m.exists;
    m.scanned = n <= LastPort;
    if (const auto name = friendly.find(n); name != friendly.end()) m.name = name->second;
    r.com.push_back(std::move(m));
  }
  r.driverLoaded = d2xx::Load();
  if (r.driverLoaded) r.adapters = ListAdapters();
  r.bridgeLoaded = BindBridge();
  r.hidSearched = r.bridgeLoaded;
  if (r.hidSearched) r.hid = ListHid();
  r.hidMismatches = HidLengthMismatches();
  return r;
}
