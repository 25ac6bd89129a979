#include "LinkOpen.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Bridge.h"
#include "ComPort.h"
#include "D2xx.h"
#include "FineTimer.h"
#include "LinkState.h"

namespace {

// Adapter settings: 115200 baud, 8 data bits, stop-bits code 1, no parity,
// no flow control (XON 17, XOFF 19), read timeout 200 ms, write timeout 100 ms.
constexpr d2xx::Dword AdapterBaud = 115200;
constexpr d2xx::Dword AdapterReadTimeoutMs = 200;
constexpr d2xx::Dword AdapterWriteTimeoutMs = 100;
constexpr uint8_t AdapterWordLength = 8;
constexpr uint8_t AdapterStopBits = 1;
constexpr uint8_t AdapterParity = 0;
constexpr uint8_t XonChar = 17;
constexpr uint8_t XoffChar = 19;
// The part of an adapter's description by which it is opened.
constexpr size_t AdapterDescriptionLength = 49;
// The HID full-name buffer.
constexpr int HidNameLength = 64;

enum class AdapterResult { Connected, NotOk, NoAdapter };

// The adapters of the bound backend, in the driver's order: the first that
// opens and takes its four settings is the link.
AdapterResult OpenBoundAdapter() {
  d2xx::Dword count = 0;
  if (d2xx::ListDevices(&count, nullptr, d2xx::ListNumberOnly) != d2xx::Ok || count == 0)
    return AdapterResult::NoAdapter;
  for (d2xx::Dword i = 0; i < count; ++i) {
    const std::optional<std::string> listed = d2xx::DescriptionAt(i);
    if (!listed) continue;
    std::string description = listed->substr(0, AdapterDescriptionLength);
    d2xx::Handle handle = nullptr;
    if (const d2xx::Status s = d2xx::OpenEx(description.data(), d2xx::OpenByDescription, &handle);
        s != d2xx::Ok || !handle) {
      // The built-in backend says why itself; the library gives a status.
      if (d2xx::Bound == d2xx::Backend::Library)
        d2xx::OpenRefusals.push_back("USB serial adapter \"" + description + "\" did not open through " +
                                     d2xx::LibraryName + " (status " + std::to_string(s) + ")");
      continue;
    }
    FtHandle = handle;
    // All four settings are made whatever the result of each.
    bool ok = d2xx::SetBaudRate(FtHandle, AdapterBaud) == d2xx::Ok;
    ok &= d2xx::SetTimeouts(FtHandle, AdapterReadTimeoutMs, AdapterWriteTimeoutMs) == d2xx::Ok;
    ok &= d2xx::SetDataCharacteristics(FtHandle, AdapterWordLength, AdapterStopBits, AdapterParity) == d2xx::Ok;
    ok &= d2xx::SetFlowControl(FtHandle, d2xx::FlowNone, XonChar, XoffChar) == d2xx::Ok;
    if (ok) {
      Log(2, "USB connected");
      ActivePort = 0;
      return AdapterResult::Connected;
    }
    Log(1, "USB Device not ok");
    // An adapter left open here would take the traffic of a later HID link:
    // it is closed again.
    d2xx::Close(FtHandle);
    FtHandle = nullptr;
    return AdapterResult::NotOk;
  }
  return AdapterResult::NoAdapter;
}

AdapterResult OpenAdapter() {
  d2xx::OpenRefusals.clear();
  if (!d2xx::Load()) return AdapterResult::NoAdapter;
  const AdapterResult result = OpenBoundAdapter();
  // The vendor's library cannot take an adapter that the kernel's driver
  // holds: when it gave none, the kernel's ttys are tried as well.
  if (result != AdapterResult::NoAdapter || d2xx::Bound != d2xx::Backend::Library || !d2xx::UseKernelDriver())
    return result;
  return OpenBoundAdapter();
}

bool OpenHid() {
  if (!BindBridge()) return false;
  if (!BridgeFindDevices || !BridgeGetFullName || !BridgeOpen) return false;
  // The library's table keeps every device that earlier searches found, and
  // once its ten slots are full a search adds nothing: an instrument plugged
  // in again under another device path would never be found. Each search
  // starts from an empty table, emptied by the library's own calls.
  if (BridgeUnInit && BridgeInit) {
    BridgeUnInit();
    BridgeInit();
  }
  if (BridgeFindDevices() <= 0) return false;
  // The second call's count is the number of entries to search: that call
  // adds what it finds to the first call's entries, so a device that could
  // be opened only by then is among them.
  const int entries = BridgeFindDevices();
  std::array<char, HidNameLength> name{};
  int index = -1;
  for (int i = 0; i < entries; ++i) {
    BridgeGetFullName(i, name.data(), HidNameLength);  // a failed call leaves the buffer as it was
    if (std::string(name.data(), strnlen(name.data(), name.size())).find(HidMarker) != std::string::npos) {
      index = i;
      break;
    }
  }
  if (index < 0) return false;
  if ((BridgeOpen(index) & 0xFF) == 0) return false;
  Log(2, "HID connected %s", std::string(name.data(), strnlen(name.data(), name.size())).c_str());
  ActivePort = 0;
  return true;
}

}  // namespace

std::map<int32_t, std::string> ComOpenErrors;

std::vector<std::string> LinkOpenReasons() {
  std::vector<std::string> reasons = d2xx::OpenRefusals;
  for (int32_t n = 1; n <= LastPort; ++n)
    if (auto e = ComOpenErrors.find(n); e != ComOpenErrors.end()) reasons.push_back(e->second);
  return reasons;
}

void LogLinkOpenReasons() {
  for (const std::string& reason : LinkOpenReasons()) Log(1, "%s", reason.c_str());
}

namespace {

bool OpenCom(int32_t n) {
  if (!SerialPort) return false;
  SerialPort->Close();
  try {
    Log(3, "assigning COM %d", n);
    SerialPort->Port = "COM" + std::to_string(n);
    Log(3, "opening COM %d", n);
    SerialPort->Open();
    Log(3, "COM %d opened", n);
    ComOpenErrors.erase(n);
  } catch (const std::exception& e) {
    ComOpenErrors[n] = e.what();
    SerialPort->Close();
    Log(3, "COM %d closed", n);
  }
  if (!SerialPort->Connected()) return false;
  ActivePort = n;
  return true;
}

// Port n >= 1 is COM n; port 0 the USB link: a serial adapter, else HID.
bool OpenPort(int32_t port) {
  if (port >= 1) return OpenCom(port);
  switch (OpenAdapter()) {
    case AdapterResult::Connected:
      return true;
    case AdapterResult::NotOk:
      return false;  // an adapter answered: the HID link is not tried
    case AdapterResult::NoAdapter:
      break;
  }
  return OpenHid();
}

}  // namespace

bool OpenLink(int32_t port) {
  NameTerminator.assign(1, '\0');
  if (ActivePort >= 0) CloseLink();
  ActivePort = -1;
  if (port < 0) return false;
  const bool opened = OpenPort(port);
  // The polls and the bytes' pauses at their own pace while a link is open.
  HoldFineTimer(ActivePort >= 0);
  return opened;
}

void CloseLink() {
  if (ActivePort < 0) return;
  if (ActivePort >= 1) {
    if (SerialPort) SerialPort->Close();
  } else {
    if (FtHandle) {
      d2xx::Close(FtHandle);  // a failure is not reported
    } else if (BridgeModule && BridgeClose) {
      BridgeClose();
    }
    FtHandle = nullptr;
    BridgeModule = nullptr;
  }
  ActivePort = -1;
  HoldFineTimer(false);
}

namespace {
// Owns the serial-port component between start-up and shut-down.
std::unique_ptr<TComPort> SerialPortOwner;
}  // namespace

void LinkStartup() {
  TimeoutScale = 100;
  // No event thread, no events: every port call runs on the thread that makes it.
  SerialPortOwner = std::make_unique<TComPort>();
  SerialPort = SerialPortOwner.get();
  ActivePort = -1;
  LastPort = 2;
}

void LinkShutdown() {
  CloseLink();
  SerialPort = nullptr;
  SerialPortOwner.reset();
  std::vector<uint8_t>().swap(HidReply);
}

void ResetLink() {
  ResetLinkState();
  ComOpenErrors.clear();
  d2xx::OpenRefusals.clear();
}
