// Opening and closing a link by port number: 0 the USB link (the USB serial
// adapter first, then the HID bridge), n >= 1 the COM port n. The only code,
// with BindBridge, that changes ActivePort, FtHandle and BridgeModule.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// The marker in a HID device's full name that makes it the instrument.
inline constexpr const char* HidMarker = "KalmitronVA";

// Why each COM port failed to open at its last attempt, in the port's own
// words (no such device, access refused, in use by another program). An open
// that succeeds removes its port. The scan itself goes on without the reason;
// this keeps it for whoever has to tell the user.
extern std::map<int32_t, std::string> ComOpenErrors;

bool OpenLink(int32_t port);
void CloseLink();
