// Opening and closing a link by port number: 0 the USB link (the USB serial
// adapter first, then the HID bridge), n >= 1 the COM port n. The only code,
// with BindBridge, that changes ActivePort, FtHandle and BridgeModule.
#pragma once

#include <cstdint>

// The marker in a HID device's full name that makes it the instrument.
inline constexpr const char* HidMarker = "KalmitronVA";

bool OpenLink(int32_t port);
void CloseLink();
