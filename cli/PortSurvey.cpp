// The ports command's survey on Linux: the COM devices and their
// /dev/serial/by-id names, the USB serial adapters' kernel ttys (ftdi_sio's
// for port 0, the other drivers' for a COM port) and the hidraw nodes of the
// instruments' kind, found in /dev and /sys without opening any of them.
#include "Ports.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "Bridge.h"
#include "ComPort.h"
#include "D2xx.h"
#include "LinkOpen.h"
#include "LinkState.h"
#include "ReportDescriptor.h"
#include "SysRoot.h"

namespace fs = std::filesystem;

namespace {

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

std::string UserName(uid_t uid) {
  const passwd* p = getpwuid(uid);
  return p ? p->pw_name : "user " + std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  const group* g = getgrgid(gid);
  return g ? g->gr_name : "group " + std::to_string(gid);
}

bool MayOpen(const std::string& device) { return access(device.c_str(), R_OK | W_OK) == 0; }

// The group that may read and write the device, if any other than root's.
std::optional<gid_t> OpeningGroup(const struct stat& st) {
  if ((st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP) || st.st_gid == 0) return std::nullopt;
  return st.st_gid;
}

std::optional<std::string> HidName(const fs::path& hidDevice) {
  std::ifstream uevent(hidDevice / "uevent");
  for (std::string line; std::getline(uevent, line);)
    if (line.rfind("HID_NAME=", 0) == 0) return line.substr(9);
  return std::nullopt;
}

std::string ByIdFolder(const std::string& byIdFolder) {
  return byIdFolder.empty() ? SystemPath("/dev/serial/by-id").string() : byIdFolder;
}

std::vector<AdapterTty> ListAdapterTtys() {
  std::vector<AdapterTty> ttys;
  for (const std::string& tty : UsbSerialTtys(AdapterKernelDriver)) {
    AdapterTty t;
    t.tty = tty;
    t.device = SystemPath("/dev/" + tty).string();
    t.description = UsbAttribute(SystemPath("/sys/bus/usb-serial/devices/" + tty), "product").value_or("");
    t.accessible = MayOpen(t.device);
    if (!t.accessible) t.refused = TtyAccess(t.device);
    ttys.push_back(std::move(t));
  }
  return ttys;
}

// The ttys on USB devices whose driver is not the adapters' own: the other
// USB serial drivers' (ttyUSB<n>) and the USB modems' (cdc_acm, ttyACM<n>),
// with the COM port that reaches each or the setting that would.
std::vector<OtherSerialTty> ListOtherSerialTtys(const std::vector<ComMapping>& com, const std::string& byIdFolder) {
  std::vector<OtherSerialTty> ttys;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(SystemPath("/sys/class/tty"), ec)) {
    const fs::path device = entry.path() / "device";
    std::error_code linkError;
    const std::string driver = fs::read_symlink(device / "driver", linkError).filename().string();
    if (linkError || driver.empty() || driver == AdapterKernelDriver || !UsbAttribute(device, "idVendor")) continue;
    OtherSerialTty t;
    t.tty = entry.path().filename().string();
    t.device = SystemPath("/dev/" + t.tty).string();
    t.driver = driver;
    t.description = UsbAttribute(device, "product").value_or("");
    t.byId = ByIdNames(byIdFolder, t.device);
    for (const ComMapping& m : com)
      if (m.exists && Resolved(m.device) == Resolved(t.device)) {
        t.comPort = m.port;
        break;
      }
    if (t.comPort == 0) {
      // A COM port of the scan that has no device yet, else the one after the last.
      const auto free = std::find_if(com.begin(), com.end(), [](const ComMapping& m) { return m.scanned && !m.exists; });
      t.suggestedPort = free != com.end() ? free->port : LastPort + 1;
      t.setting = "LINEWRIGHT_COM" + std::to_string(t.suggestedPort) + "=" + (t.byId.empty() ? t.device : t.byId.front());
    }
    t.accessible = MayOpen(t.device);
    if (!t.accessible) t.refused = TtyAccess(t.device);
    ttys.push_back(std::move(t));
  }
  std::sort(ttys.begin(), ttys.end(), [](const OtherSerialTty& a, const OtherSerialTty& b) { return a.tty < b.tty; });
  return ttys;
}

// The report descriptor that sysfs keeps for a hidraw node, readable by
// everyone; nullopt when it cannot be read.
std::optional<std::vector<uint8_t>> ReportDescriptorOf(const fs::path& node) {
  std::ifstream in(node / "device" / "report_descriptor", std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return bytes;
}

// Whether one of the node's top-level collections is the instruments' kind.
bool OfTheInstrumentsKind(const fs::path& node) {
  const std::optional<std::vector<uint8_t>> descriptor = ReportDescriptorOf(node);
  if (!descriptor) return false;
  const auto collections = TopLevelCollections(descriptor->data(), descriptor->size());
  return collections && std::find(collections->begin(), collections->end(),
                                  InstrumentCollection) != collections->end();
}

// The hidraw nodes of the instruments' kind, from sysfs alone: no node is
// opened (the bridge's search opens each and waits for its name).
std::vector<HidrawNode> ListInstrumentHidraw() {
  std::vector<HidrawNode> nodes;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(SystemPath("/sys/class/hidraw"), ec)) {
    if (!OfTheInstrumentsKind(entry.path())) continue;
    const fs::path hidDevice = entry.path() / "device";
    HidrawNode n;
    n.node = entry.path().filename().string();
    n.device = SystemPath("/dev/" + n.node).string();
    n.name = HidName(hidDevice).value_or("");
    n.marked = n.name.find(HidMarker) != std::string::npos;
    n.vendor = UsbAttribute(hidDevice, "idVendor").value_or("");
    n.product = UsbAttribute(hidDevice, "idProduct").value_or("");
    n.accessible = MayOpen(n.device);
    if (!n.accessible) {
      n.refused.why = TtyAccess(n.device).why;
      if (n.vendor.empty() || n.product.empty()) {
        n.refused.fix = "a udev rule for it; its USB vendor and product ids could not be read";
      } else {
        n.udevRule = HidUdevRule(n.vendor, n.product);
        n.refused.fix = "as root, add this line to /etc/udev/rules.d/70-linewright-hid.rules, run "
                        "\"udevadm control --reload\" and plug the instrument in again:\n" +
                        n.udevRule;
      }
    }
    nodes.push_back(std::move(n));
  }
  std::sort(nodes.begin(), nodes.end(), [](const HidrawNode& a, const HidrawNode& b) { return a.node < b.node; });
  return nodes;
}

}  // namespace

AccessAdvice TtyAccess(const std::string& device) {
  if (MayOpen(device)) return {};
  struct stat st {};
  if (stat(device.c_str(), &st) != 0) return {std::string("it cannot be looked at: ") + std::strerror(errno), ""};
  const std::optional<gid_t> group = OpeningGroup(st);
  if (!group)
    return {"only " + UserName(st.st_uid) + " may open it",
            "a udev rule that gives it a group which may read and write it, as GROUP=\"dialout\", MODE=\"0660\" do "
            "for serial ports"};
  const std::string name = GroupName(*group);
  return {"it belongs to the group " + name + ", which this user is not in",
          "sudo usermod -aG " + name + " $USER, then log in again"};
}

std::string HidUdevRule(const std::string& vendor, const std::string& product) {
  return "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"" + vendor + "\", ATTRS{idProduct}==\"" + product +
         "\", TAG+=\"uaccess\"";
}

PortReport SurveyPorts(const std::string& byIdFolder) {
  PortReport r;
  const std::string byId = ByIdFolder(byIdFolder);
  for (int n = 1; n <= std::max(ListedComPorts, LastPort); ++n) {
    ComMapping m;
    m.port = n;
    m.device = ComDevicePath(n);
    std::error_code ec;
    m.exists = fs::exists(m.device, ec);
    m.accessible = m.exists && MayOpen(m.device);
    if (m.exists && !m.accessible) m.refused = TtyAccess(m.device);
    m.scanned = n <= LastPort;
    m.byId = ByIdNames(byId, m.device);
    r.com.push_back(std::move(m));
  }
  r.driverLoaded = d2xx::Load() && d2xx::Bound == d2xx::Backend::Library;
  if (r.driverLoaded) r.adapters = ListAdapters();
  r.adapterTtys = ListAdapterTtys();
  r.otherTtys = ListOtherSerialTtys(r.com, byId);
  r.bridgeLoaded = BindBridge();
  // The bridge's search opens every device it lists; only virtual devices
  // (sockets, not devices) may be searched here.
  const char* virtualDir = std::getenv("HIDBRIDGE_VIRTUAL_DIR");
  r.hidSearched = r.bridgeLoaded && virtualDir && *virtualDir;
  if (r.hidSearched) r.hid = ListHid();
  r.hidraw = ListInstrumentHidraw();
  return r;
}
