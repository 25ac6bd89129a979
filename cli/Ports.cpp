#include "Ports.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "Bridge.h"
#include "ComPort.h"
#include "D2xx.h"
#include "Json.h"
#include "LinkOpen.h"
#include "LinkState.h"
#include "Windows1252.h"

namespace fs = std::filesystem;

namespace {

// The full-name buffer of a HID device: 62 name bytes and a zero.
constexpr int HidNameLength = 64;

// The device a path finally names (symlinks followed); the path itself when
// it cannot be resolved.
fs::path Resolved(const fs::path& path) {
  std::error_code ec;
  fs::path target = fs::canonical(path, ec);
  return ec ? path : target;
}

std::vector<std::string> ByIdNames(const std::string& folder, const std::string& device) {
  std::vector<std::string> names;
  std::error_code ec;
  const fs::path target = Resolved(device);
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (Resolved(entry.path()) == target) names.push_back(entry.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> ListAdapters() {
  std::vector<std::string> descriptions;
  d2xx::Dword count = 0;
  if (d2xx::ListDevices(&count, nullptr, d2xx::ListNumberOnly) != d2xx::Ok) return descriptions;
  for (d2xx::Dword i = 0; i < count; ++i) {
    if (auto listed = d2xx::DescriptionAt(i)) descriptions.push_back(*listed);
  }
  return descriptions;
}

std::vector<HidEntry> ListHid() {
  std::vector<HidEntry> entries;
  if (!BridgeFindDevices || !BridgeGetFullName) return entries;
  const int count = BridgeFindDevices();
  for (int i = 0; i < count; ++i) {
    HidEntry e;
    e.index = i;
    std::array<char, HidNameLength> name{};
    if (BridgeGetFullName(i, name.data(), HidNameLength) == 1)
      e.name.assign(name.data(), strnlen(name.data(), name.size()));
    e.instrument = e.name.find(HidMarker) != std::string::npos;
    entries.push_back(std::move(e));
  }
  return entries;
}

}  // namespace

PortReport SurveyPorts(const std::string& byIdFolder) {
  PortReport r;
  for (int n = 1; n <= std::max(ListedComPorts, LastPort); ++n) {
    ComMapping m;
    m.port = n;
    m.device = ComDevicePath(n);
    std::error_code ec;
    m.exists = fs::exists(m.device, ec);
    m.accessible = m.exists && access(m.device.c_str(), R_OK | W_OK) == 0;
    m.scanned = n <= LastPort;
    m.byId = ByIdNames(byIdFolder, m.device);
    r.com.push_back(std::move(m));
  }
  r.driverLoaded = d2xx::Load();
  if (r.driverLoaded) r.adapters = ListAdapters();
  r.bridgeLoaded = BindBridge();
  if (r.bridgeLoaded) r.hid = ListHid();
  return r;
}

std::string PortReportText(const PortReport& r) {
  std::ostringstream out;
  out << "The connect scan tries port " << std::max(PreferredPort, 0) << " to " << LastPort;
  if (PreferredPort > 0) out << ", then 0 to " << LastPort;
  out << " (0 the USB link, n COM n).\n";
  out << "Port 0, the USB link:\n";
  if (!r.driverLoaded) {
    out << "  USB serial adapters: the driver " << d2xx::LibraryName << " is not installed\n";
  } else if (r.adapters.empty()) {
    out << "  USB serial adapters: none listed by the driver\n";
  } else {
    for (const std::string& a : r.adapters) out << "  USB serial adapter: " << Cp1252ToUtf8(a) << "\n";
  }
  if (!r.bridgeLoaded) {
    out << "  HID devices: the bridge library " << BridgeLibraryName << " was not found\n";
  } else if (r.hid.empty()) {
    out << "  HID devices: none of the instruments' kind (vendor-defined, 64-byte reports)\n";
  } else {
    for (const HidEntry& h : r.hid)
      out << "  HID device " << h.index << ": "
          << (h.name.empty() ? std::string("(its name could not be read)") : "\"" + Cp1252ToUtf8(h.name) + "\"")
          << (h.instrument ? "  <- instrument (" + std::string(HidMarker) + ")" : "") << "\n";
  }
  for (const ComMapping& m : r.com) {
    out << "COM" << m.port << ": " << m.device;
    if (!m.exists) out << "  does not exist";
    else if (!m.accessible) out << "  exists, no access for this user (dialout group?)";
    else out << "  exists, may be opened";
    out << (m.scanned ? "" : "  (not scanned: above the last port)") << "\n";
    for (const std::string& name : m.byId) out << "  " << name << "\n";
  }
  return out.str();
}

std::string PortReportJson(const PortReport& r) {
  std::string com = "[";
  for (const ComMapping& m : r.com) {
    if (com.size() > 1) com += ',';
    com += JsonObject()
               .Add("port", m.port)
               .Add("device", m.device)
               .Add("exists", m.exists)
               .Add("access", m.accessible)
               .Add("scanned", m.scanned)
               .Add("by_id", m.byId)
               .Text();
  }
  com += "]";
  std::vector<std::string> adapters;
  for (const std::string& a : r.adapters) adapters.push_back(Cp1252ToUtf8(a));
  std::string hid = "[";
  for (const HidEntry& h : r.hid) {
    if (hid.size() > 1) hid += ',';
    hid += JsonObject().Add("index", h.index).Add("name", Cp1252ToUtf8(h.name)).Add("instrument", h.instrument).Text();
  }
  hid += "]";
  return JsonObject()
      .AddRaw("com", com)
      .Add("driver_loaded", r.driverLoaded)
      .Add("adapters", adapters)
      .Add("bridge_loaded", r.bridgeLoaded)
      .AddRaw("hid", hid)
      .Text();
}
