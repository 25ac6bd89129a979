/*
 * Lists what the USB link's two libraries can see and renders a finished port survey for people or
 * for scripts. ListAdapters and ListHid query the vendor's adapter library and the HID bridge, and
 * give back an empty list when the library cannot answer. PortReportText and PortReportJson only
 * format the PortReport they are handed and probe no device themselves. The text form also reads
 * the scan globals LastPort and PreferredPort while printing, so these must still hold the values
 * the survey ran with, or the scan line and the per-port hints contradict each other.
 */
#include "Ports.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "Bridge.h"
#include "ComPort.h"
#include "D2xx.h"
#include "Json.h"
#include "LinkOpen.h"
#include "LinkState.h"
#include "Options.h"
#include "Windows1252.h"

namespace fs = std::filesystem;

namespace {

// The full-name buffer of a HID device: 62 name bytes and a zero.
constexpr int HidNameLength = 64;

}  // namespace

std::vector<std::string> ListAdapters() {
  std::vector<std::string> descriptions;
  d2xx::Dword count = 0;
  // A failed count gives the same empty list as no adapters; the report tells the two cases apart
  // by driverLoaded.
  if (d2xx::ListDevices(&count, nullptr, d2xx::ListNumberOnly) != d2xx::Ok) return descriptions;
  for (d2xx::Dword i = 0; i < count; ++i) {
    // An adapter whose description cannot be read is left out, so a position in the result is not
    // a driver index.
    if (auto listed = d2xx::DescriptionAt(i)) descriptions.push_back(*listed);
  }
  return descriptions;
}

std::vector<HidEntry> ListHid() {
  std::vector<HidEntry> entries;
  // Both are function pointers, null until the bridge library is bound; calling through them
  // unchecked would crash.
  if (!BridgeFindDevices || !BridgeGetFullName) return entries;
  const int count = BridgeFindDevices();
  for (int i = 0; i < count; ++i) {
    HidEntry e;
    e.index = i;
    std::array<char, HidNameLength> name{};
    // Only a result of 1 counts as a name. Otherwise the entry stays with an empty name, so the
    // device still appears under its index. strnlen stops at the buffer's end if the name fills it
    // without a zero.
    if (BridgeGetFullName(i, name.data(), HidNameLength) == 1)
      e.name.assign(name.data(), strnlen(name.data(), name.size()));
    e.instrument = e.name.find(HidMarker) != std::string::npos;
    entries.push_back(std::move(e));
  }
  return entries;
}

namespace {

// ": may be opened", or why not and, on lines of their own, the fix.
void Access(std::ostream& out, bool accessible, const AccessAdvice& refused) {
  // Finishes a line the caller has begun, so the caller writes no line end of its own. A fix may
  // span several lines: the first gets the "fix:" label, the others only the indent.
  if (accessible) {
    out << ": may be opened\n";
    return;
  }
  out << ": no access for this user: " << refused.why << "\n";
  if (refused.fix.empty()) return;
  std::istringstream fix(refused.fix);
  std::string line;
  std::getline(fix, line);
  out << "    fix: " << line << "\n";
  while (std::getline(fix, line)) out << "    " << line << "\n";
}

// A product string as shown: quoted, or that the device has none.
std::string Described(const std::string& product) {
  return product.empty() ? std::string("no product string") : "\"" + product + "\"";
}

// Leaves out "why" and "fix" when they are empty, so a script can test for the key. Returns the
// caller's own object, which lets the call be chained into Text().
JsonObject& AddAccess(JsonObject& o, bool accessible, const AccessAdvice& refused) {
  o.Add("access", accessible);
  if (!refused.why.empty()) o.Add("why", refused.why);
  if (!refused.fix.empty()) o.Add("fix", refused.fix);
  return o;
}

}  // namespace

std::string PortReportText(const PortReport& r) {
  std::ostringstream out;
  out << r.settings.Summary() << "\n";
  // With PreferredPort and LastPort both 5, as --port 5 sets them, this reads "port 5 to 5, then 0
  // to 5". With no preferred port it is just "0 to" the last one.
  out << "The connect scan tries port " << std::max(PreferredPort, 0) << " to " << LastPort;
  if (PreferredPort > 0) out << ", then 0 to " << LastPort;
  out << " (0 the USB link, n COM n).\n";
  out << "Port 0, the USB link:\n";
  // Tested before the list, because a missing driver also leaves the list empty and would read as
  // "none listed".
  if (!r.driverLoaded) {
    out << "  USB serial adapters through the vendor's driver " << d2xx::LibraryName << ": it is not installed\n";
  } else if (r.adapters.empty()) {
    out << "  USB serial adapters through the vendor's driver " << d2xx::LibraryName << ": none listed\n";
  } else {
    for (const std::string& a : r.adapters)
      out << "  USB serial adapter \"" << Cp1252ToUtf8(a) << "\": through " << d2xx::LibraryName << "\n";
  }
  // Sysfs keeps the product strings as UTF-8: shown as they are.
  for (const AdapterTty& t : r.adapterTtys) {
    out << "  USB serial adapter " << t.device << " (" << Described(t.description) << "), through the kernel's driver "
        << AdapterKernelDriver;
    Access(out, t.accessible, t.refused);
  }
  if (!r.bridgeLoaded) out << "  HID devices: the bridge library " << BridgeLibraryName << " was not found\n";
  for (const std::string& mismatch : r.hidMismatches) out << "  HID device " << mismatch << "\n";
  for (const HidrawNode& n : r.hidraw) {
    out << "  HID node " << n.device << " (\"" << n.name << "\"";
    if (!n.vendor.empty() && !n.product.empty()) out << ", USB " << n.vendor << ":" << n.product;
    out << "), of the instruments' kind";
    Access(out, n.accessible, n.refused);
  }
  for (const HidEntry& h : r.hid)
    out << "  HID device " << h.index << ": "
        << (h.name.empty() ? std::string("(its name could not be read)") : "\"" + Cp1252ToUtf8(h.name) + "\"")
        << (h.instrument ? "  <- instrument (" + std::string(HidMarker) + ")" : "") << "\n";
  if (r.hidraw.empty() && r.hid.empty())
    out << "  HID devices: none of the instruments' kind (vendor-defined, usage page 0xFF00, usage 1)\n";
  if (!r.otherTtys.empty()) out << "USB serial adapters of other drivers (a COM port reaches them, port 0 does not):\n";
  for (const OtherSerialTty& t : r.otherTtys) {
    out << "  " << t.device << " (" << Described(t.description) << ", driver " << t.driver << ")";
    Access(out, t.accessible, t.refused);
    for (const std::string& name : t.byId) out << "    " << name << "\n";
    if (t.comPort > 0) {
      out << "    is COM" << t.comPort << "\n";
    } else {
      // The device is what follows the first "=": LINEWRIGHT_COM3=/dev/ttyUSB1 gives /dev/ttyUSB1,
      // printed again as COM3=/dev/ttyUSB1. Without an "=", npos + 1 wraps to 0 and the whole text
      // is used.
      const std::string device = t.setting.substr(t.setting.find('=') + 1);
      out << "    as COM" << t.suggestedPort << ": " << t.setting << ", or COM" << t.suggestedPort << "=" << device
          << " in linewright.conf's [Ports]";
      // Mapping alone is not enough above LastPort, since the scan stops there; --port raises
      // LastPort to the given port.
      if (t.suggestedPort > LastPort) out << ", and --port " << t.suggestedPort;
      out << "\n";
    }
  }
  for (const ComMapping& m : r.com) {
    out << "COM" << m.port << ": " << m.device;
    if (!m.name.empty()) out << " (\"" << m.name << "\")";
    // Existence is decided first, as access says nothing about a device that is not there.
    if (!m.exists) out << "  does not exist";
    else if (!m.accessible) out << "  exists, no access for this user: " << m.refused.why;
    else out << "  exists, may be opened";
    if (!m.scanned) out << "  (not scanned: above the last port)";
    out << "\n";
    // How to reach a port that is there but above the scan.
    if (!m.scanned && m.exists) {
      if (m.port <= HighestPort) {
        // The window's argument has two digits: port 9 becomes PORT09, port 12 PORT12.
        const std::string window = (m.port < 10 ? "PORT0" : "PORT") + std::to_string(m.port);
        out << "  reach it with --port " << m.port << " (the window: " << window << " as its first argument)\n";
      } else {
        // Above HighestPort the device is mapped to a lower number instead; LastPort is the
        // highest one the scan still reaches.
        out << "  reach it as a lower port: COM" << LastPort << "=" << m.device << " in linewright.conf's [Ports]\n";
      }
    }
    if (!m.refused.fix.empty()) out << "  fix: " << m.refused.fix << "\n";
    for (const std::string& name : m.byId) out << "  " << name << "\n";
  }
  return out.str();
}

std::string PortReportJson(const PortReport& r) {
  std::string com = "[";
  for (const ComMapping& m : r.com) {
    // The array text starts as "[", so a size above 1 means an element is already there and a
    // comma is due. The other arrays below follow the same pattern.
    if (com.size() > 1) com += ',';
    JsonObject o;
    o.Add("port", m.port).Add("device", m.device).Add("exists", m.exists).Add("access", m.accessible);
    o.Add("scanned", m.scanned).Add("by_id", m.byId);
    if (!m.name.empty()) o.Add("name", m.name);
    if (!m.refused.why.empty()) o.Add("why", m.refused.why);
    if (!m.refused.fix.empty()) o.Add("fix", m.refused.fix);
    com += o.Text();
  }
  com += "]";
  std::string ttys = "[";
  for (const AdapterTty& t : r.adapterTtys) {
    if (ttys.size() > 1) ttys += ',';
    JsonObject o;
    o.Add("tty", t.tty).Add("device", t.device).Add("description", t.description);
    ttys += AddAccess(o, t.accessible, t.refused).Text();
  }
  ttys += "]";
  std::string others = "[";
  for (const OtherSerialTty& t : r.otherTtys) {
    if (others.size() > 1) others += ',';
    JsonObject o;
    o.Add("tty", t.tty).Add("device", t.device).Add("driver", t.driver).Add("description", t.description);
    o.Add("by_id", t.byId);
    // "com" appears only for a tty that is already some COM port's device; the suggested number
    // has no key of its own and shows only inside "setting".
    if (t.comPort > 0) o.Add("com", t.comPort);
    if (!t.setting.empty()) o.Add("setting", t.setting);
    others += AddAccess(o, t.accessible, t.refused).Text();
  }
  others += "]";
  std::string hidraw = "[";
  for (const HidrawNode& n : r.hidraw) {
    if (hidraw.size() > 1) hidraw += ',';
    JsonObject o;
    o.Add("node", n.node).Add("device", n.device).Add("name", n.name).Add("vendor", n.vendor).Add("product", n.product);
    o.Add("marked", n.marked);
    AddAccess(o, n.accessible, n.refused);
    if (!n.udevRule.empty()) o.Add("udev_rule", n.udevRule);
    hidraw += o.Text();
  }
  hidraw += "]";
  std::vector<std::string> adapters;
  // The vendor library's descriptions and the HID names are Windows-1252 and become UTF-8 here.
  // The tty descriptions are UTF-8 already; converting them too would garble any non-ASCII letter.
  for (const std::string& a : r.adapters) adapters.push_back(Cp1252ToUtf8(a));
  std::string hid = "[";
  for (const HidEntry& h : r.hid) {
    if (hid.size() > 1) hid += ',';
    hid += JsonObject().Add("index", h.index).Add("name", Cp1252ToUtf8(h.name)).Add("instrument", h.instrument).Text();
  }
  hid += "]";
  const SettingsFileState& settings = r.settings;
  // AddRaw takes the pieces that are already JSON; passed through Add, they would end up as quoted
  // strings. The result has no line end, unlike the text report, so the caller adds one.
  return JsonObject()
      .AddRaw("settings_file", JsonObject().Add("path", settings.path).Add("read", settings.found == FileRead::Done).Text())
      .AddRaw("com", com)
      .Add("driver_loaded", r.driverLoaded)
      .Add("adapters", adapters)
      .AddRaw("adapter_ttys", ttys)
      .AddRaw("other_ttys", others)
      .Add("bridge_loaded", r.bridgeLoaded)
      .AddRaw("hid", hid)
      .AddRaw("hidraw", hidraw)
      .Add("hid_mismatches", r.hidMismatches)
      .Text();
}
