// Opening and closing a link by port number: 0 the USB link (the USB serial
// adapter first, then the HID bridge), n >= 1 the COM port n. The only code,
// with BindBridge, that changes ActivePort, FtHandle and BridgeModule.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The marker in a HID device's full name that makes it the instrument.
inline constexpr const char* HidMarker = "KalmitronVA";

// Why each COM port failed to open at its last attempt, in the port's own
// words (no such device, access refused, in use by another program). An open
// that succeeds removes its port. The scan itself goes on without the reason;
// this keeps it for whoever has to tell the user.
extern std::map<int32_t, std::string> ComOpenErrors;

// Why the links of the scan could not be opened, in the port's or the
// adapter's own words, one text each: port 0's adapters that were found and
// refused (d2xx::OpenRefusals), then COM 1 to LastPort (ComOpenErrors). For
// whoever tells the user why a connect failed; OpenLink logs none of it.
std::vector<std::string> LinkOpenReasons();
// Each of them as a level 1 log line: the connect that failed tells its
// reasons this way, in the window's log and on the command line alike.
void LogLinkOpenReasons();

bool OpenLink(int32_t port);
void CloseLink();

// Start-up (before the window exists): creates the serial-port component
// (SerialPort), which this unit owns. Shut-down (after the worker ended):
// closes the link and destroys the component.
void LinkStartup();
void LinkShutdown();

// The link module back to a fresh start, for tests, unit by unit: the link
// state (ResetLinkState), then what the open attempts kept (ComOpenErrors,
// d2xx::OpenRefusals). Closes nothing.
void ResetLink();
