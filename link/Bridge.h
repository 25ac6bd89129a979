// The program's side of the HID bridge library: binding it at run time and
// the named-command exchange.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The bridge library's file name on this system (libhidbridge.so,
// hidbridge.dll).
extern const char* const BridgeLibraryName;
// The longest command name that fits into a request report.
inline constexpr size_t HidMaxNameLength = 61;
// Room given to HidReply for one exchange (an exchange delivers at most 15810).
inline constexpr size_t HidReplyCapacity = 30000;
// The read budget of a named command, in hundreds of reports.
inline constexpr unsigned long HidGetDataTimeout = 2000;

// Handle of the loaded bridge library; nullptr = none. Also the marker that a
// USB link without an adapter is the HID link.
extern void* BridgeModule;
// The reply stream of the last HidCommand: bytes 0-1 the length word as the
// instrument sent it, the data after it.
extern std::vector<uint8_t> HidReply;

// The entry points, null until bound: the six of every exchange, and the
// two that empty the library's device table before a search.
extern int (*BridgeFindDevices)();
extern int (*BridgeOpen)(int index);
extern void (*BridgeClose)();
extern int (*BridgeGetFullName)(int index, char* buffer, int length);
extern int (*BridgeGetData)(unsigned char* request, unsigned char* reply, unsigned long timeout);
extern int (*BridgeWriteData)(unsigned char* request, unsigned char* data, unsigned long timeout,
                              unsigned char flags);
extern int (*BridgeInit)();
extern void (*BridgeUnInit)();

// The bridge library, loaded at the first call and kept loaded: on Linux from
// beside the program, then ../lib beside it, then by the system's usual
// search (BridgeLibrary.cpp); on Windows from the program's folder
// (BridgeLibrary_win.cpp). nullptr when it is not there.
void* LoadBridgeLibrary();

// Loads the library (once; later calls find it loaded) and binds the entry
// points by parts of their export names. True when GetData was found.
bool BindBridge();

// One 64-byte request report (report number first).
using HidRequest = std::array<uint8_t, 64>;
// The request report for a command name; nullopt for a name longer than 61.
std::optional<HidRequest> BuildHidRequest(const std::string& name);

// The named command with reply; fills HidReply and returns its length
// (the reply's length word + 1), 0 for a failed exchange or a refused name.
uint16_t HidCommand(const std::string& name);
// The named write of a data block as it stands (the instruments' block is
// built by BuildImageFrame, protocol/ImageFrame.h); returns what WriteData
// returns, 0 when nothing was sent (a name longer than 61 characters, flags
// above 255, no library).
uint16_t HidWriteNamed(const std::string& name, std::vector<uint8_t> block, uint16_t timeout, uint16_t flags);
