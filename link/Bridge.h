// The program's side of the HID bridge library: binding it at run time and
// the named-command exchange.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Handle of the loaded bridge library; nullptr = none. Also the marker that a
// USB link without an adapter is the HID link.
extern void* BridgeModule;
// The reply stream of the last HidCommand: bytes 0-1 the length word as the
// instrument sent it, the data after it.
extern std::vector<uint8_t> HidReply;

// The six entry points, null until bound.
extern int (*BridgeFindDevices)();
extern int (*BridgeOpen)(int index);
extern void (*BridgeClose)();
extern int (*BridgeGetFullName)(int index, char* buffer, int length);
extern int (*BridgeGetData)(unsigned char* request, unsigned char* reply, unsigned long timeout);
extern int (*BridgeWriteData)(unsigned char* request, unsigned char* data, unsigned long timeout,
                              unsigned char flags);

bool BindBridge();
uint16_t HidCommand(const std::string& name);
uint16_t HidWriteNamed(const std::string& name, const uint8_t* data, uint16_t count, uint16_t timeout,
                       uint16_t flags);
