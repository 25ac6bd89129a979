// The ports command: what the connect scan would try and what is on each
// link, found without opening a serial device (opening one changes its line
// settings).
#pragma once

#include <string>
#include <vector>

struct ComMapping {
  int port = 0;
  std::string device;                // ComDevicePath(port)
  bool exists = false;
  bool accessible = false;           // this user may open it for reading and writing
  bool scanned = false;              // the connect scan tries it (port <= LastPort)
  std::vector<std::string> byId;     // /dev/serial/by-id names that point at it
};

struct HidEntry {
  int index = 0;
  std::string name;                  // the full name the device sends; empty when unread
  bool instrument = false;           // the name carries the marker
};

struct PortReport {
  std::vector<ComMapping> com;
  bool driverLoaded = false;         // the USB serial adapter driver could be loaded
  std::vector<std::string> adapters; // descriptions the driver lists
  bool bridgeLoaded = false;         // the HID bridge library could be loaded
  std::vector<HidEntry> hid;
};

// The highest COM port listed when LastPort is lower.
inline constexpr int ListedComPorts = 8;

// by-id folder: where the system keeps the stable names of serial adapters.
PortReport SurveyPorts(const std::string& byIdFolder = "/dev/serial/by-id");

std::string PortReportText(const PortReport& report);
std::string PortReportJson(const PortReport& report);
