// The ports command: what the connect scan would try and what is on each
// link, found without opening a serial device (opening one changes its line
// settings).
#pragma once

#include <string>
#include <vector>

#include "Settings.h"

// Why this user may not open a device, and what would let them; both empty
// while they may.
struct AccessAdvice {
  std::string why;
  std::string fix;
};

struct ComMapping {
  int port = 0;
  std::string device;                // ComDevicePath(port)
  bool exists = false;
  bool accessible = false;           // this user may open it for reading and writing
  bool scanned = false;              // the connect scan tries it (port <= LastPort)
  std::vector<std::string> byId;     // /dev/serial/by-id names that point at it
  AccessAdvice refused;              // set when it exists and may not be opened
  std::string name;                  // the system's name of the port ("USB Serial Port (COM7)"); empty when none
};

// A tty of the USB serial adapters' own kernel driver (ftdi_sio), found in
// /sys without opening it. Port 0 reaches it through the kernel's driver.
struct AdapterTty {
  std::string tty;                   // ttyUSB0
  std::string device;                // its device node
  std::string description;           // its USB device's product string (UTF-8); empty when it has none
  bool accessible = false;
  AccessAdvice refused;
};

// A tty of another USB serial driver (ch341, cp210x, pl2303, cdc_acm): not
// port 0's, but a COM port whose device it is reaches it.
struct OtherSerialTty {
  std::string tty;                   // ttyUSB1, ttyACM0
  std::string device;                // its device node
  std::string driver;                // the kernel driver's name (ch341-uart, cdc_acm, ...)
  std::string description;           // its USB device's product string (UTF-8); empty when it has none
  std::vector<std::string> byId;     // its /dev/serial/by-id names
  int comPort = 0;                   // the COM port whose device it is now; 0 when none is
  int suggestedPort = 0;             // else the COM port that the setting below would map to it
  std::string setting;               // LINEWRIGHT_COM<n>=<device>, or the [Ports] line, to map it
  bool accessible = false;
  AccessAdvice refused;
};

// A hidraw node whose top-level collection is of the instruments' kind
// (usage page 0xFF00, usage 1), as its report descriptor in sysfs says:
// found without opening it, whether or not this user may open it.
struct HidrawNode {
  std::string node;                  // hidraw3
  std::string device;                // its device node
  std::string name;                  // the name the kernel gives it (the USB strings)
  std::string vendor, product;       // the USB ids, four hex digits; empty when unknown
  bool marked = false;               // the name carries the marker already
  bool accessible = false;
  AccessAdvice refused;              // its fix carries the udev rule
  std::string udevRule;              // the rule line that gives it to the user at the seat
};

struct HidEntry {
  int index = 0;
  std::string name;                  // the full name the device sends; empty when unread
  bool instrument = false;           // the name carries the marker
};

struct PortReport {
  SettingsFileState settings;        // the settings file the COM devices came from
  std::vector<ComMapping> com;
  bool driverLoaded = false;         // the vendor's USB serial adapter driver library could be loaded
  std::vector<std::string> adapters; // descriptions the vendor's library lists
  std::vector<AdapterTty> adapterTtys;
  std::vector<OtherSerialTty> otherTtys;
  bool bridgeLoaded = false;         // the HID bridge library could be loaded
  bool hidSearched = false;          // the bridge's search ran (only where it opens no real device)
  std::vector<HidEntry> hid;
  // HID devices of the instruments' kind that the system describes
  // otherwise than the instruments are (Windows: the report lengths), one
  // text each: the device and what is wrong.
  std::vector<std::string> hidMismatches;
  std::vector<HidrawNode> hidraw;
};

// The highest COM port listed when LastPort is lower.
inline constexpr int ListedComPorts = 8;

// The kernel driver whose ttys are USB serial adapters of the instruments' kind.
inline constexpr const char* AdapterKernelDriver = "ftdi_sio";

// by-id folder: where the system keeps the stable names of serial adapters;
// empty for the system's own (/dev/serial/by-id, under LINEWRIGHT_SYSROOT
// when that is set). /sys and the adapters' and HID nodes' /dev are looked
// up under LINEWRIGHT_SYSROOT, too.
PortReport SurveyPorts(const std::string& byIdFolder = "");

// The USB link's entries as SurveyPorts lists them: the descriptions the
// vendor's adapter driver library lists, the devices the bound bridge
// library finds (a search that opens every device it lists).
std::vector<std::string> ListAdapters();
std::vector<HidEntry> ListHid();

// Why this user may not open the device for reading and writing, and the
// fix that its owner and group allow; empty when the user may.
AccessAdvice TtyAccess(const std::string& device);

// The udev rule line that gives the HID nodes of the USB device with these
// ids to the user logged in at the seat.
std::string HidUdevRule(const std::string& vendor, const std::string& product);

std::string PortReportText(const PortReport& report);
std::string PortReportJson(const PortReport& report);
