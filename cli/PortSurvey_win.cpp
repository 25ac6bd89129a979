// The ports command's survey on Windows: each COM port's device and whether
// the system knows it, found with QueryDosDeviceA without opening it, and
// the USB link's adapters and HID devices.
#include <windows.h>

#include <algorithm>

#include "Bridge.h"
#include "ComPort.h"
#include "D2xx.h"
#include "LinkState.h"
#include "Ports.h"
#include "Utf16_win.h"

namespace {

// Whether the system has a device of this name: "\\.\COM3" or "COM3".
bool DeviceExists(const std::string& device) {
  std::string name = device;
  if (name.rfind("\\\\.\\", 0) == 0) name.erase(0, 4);
  wchar_t target[MAX_PATH];
  return QueryDosDeviceW(WideFromUtf8(name).c_str(), target, MAX_PATH) != 0;
}

}  // namespace

PortReport SurveyPorts(const std::string&) {
  PortReport r;
  for (int n = 1; n <= std::max(ListedComPorts, LastPort); ++n) {
    ComMapping m;
    m.port = n;
    m.device = ComDevicePath(n);
    m.exists = DeviceExists(m.device);
    // Whether another program holds it shows only when it is opened.
    m.accessible = m.exists;
    m.scanned = n <= LastPort;
    r.com.push_back(std::move(m));
  }
  r.driverLoaded = d2xx::Load();
  if (r.driverLoaded) r.adapters = ListAdapters();
  r.bridgeLoaded = BindBridge();
  r.hidSearched = r.bridgeLoaded;
  if (r.hidSearched) r.hid = ListHid();
  return r;
}
