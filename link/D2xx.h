// The USB serial adapter driver, bound at run time by its file name
// (libftd2xx.so; ftd2xx.dll on Windows, D2xx_win.cpp). Our own declarations of the eleven driver functions the
// program uses; the bound pointers live in namespace d2xx so that they never
// clash with the driver's own names.
//
// The driver's DWORD is a 32-bit unsigned number, its handle a pointer and
// every call returns a 32-bit status, 0 for success.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace d2xx {

using Dword = uint32_t;
using Status = uint32_t;
using Handle = void*;

// The driver's file name on this system.
extern const char* const LibraryName;

inline constexpr Status Ok = 0;                            // the call succeeded
inline constexpr Dword ListNumberOnly = 0x80000000u;       // list: number of adapters only
inline constexpr Dword ListByIndexDescription = 0x40000002u;  // list: description of adapter i
inline constexpr Dword OpenByDescription = 2;              // open: by its description
inline constexpr uint16_t FlowNone = 0;                    // no flow control
inline constexpr Dword PurgeRx = 1;                        // purge: the receive queue
inline constexpr Dword PurgeTx = 2;                        // purge: the transmit queue

// FT_ListDevices(arg1, arg2, flags): for ListNumberOnly arg1 points to the
// count; for ListByIndexDescription arg1 is the index itself and arg2 the
// description buffer.
extern Status (*ListDevices)(void* arg1, void* arg2, Dword flags);
extern Status (*OpenEx)(void* arg1, Dword flags, Handle* handle);
extern Status (*SetBaudRate)(Handle handle, Dword baud);
extern Status (*SetTimeouts)(Handle handle, Dword readMs, Dword writeMs);
extern Status (*SetDataCharacteristics)(Handle handle, uint8_t wordLength, uint8_t stopBits, uint8_t parity);
extern Status (*SetFlowControl)(Handle handle, uint16_t flow, uint8_t xon, uint8_t xoff);
extern Status (*Close)(Handle handle);
extern Status (*GetQueueStatus)(Handle handle, Dword* rxBytes);
extern Status (*Read)(Handle handle, void* buffer, Dword toRead, Dword* done);
extern Status (*Write)(Handle handle, const void* buffer, Dword toWrite, Dword* done);
extern Status (*Purge)(Handle handle, Dword mask);

// Loads the driver and binds all eleven functions. The load is tried once,
// at the first call; later calls give the same answer. False when the
// library or one of its functions is missing.
bool Load();

// The description of the adapter with this index as the driver lists it, up
// to its first zero byte; nullopt when the driver does not list it.
std::optional<std::string> DescriptionAt(Dword index);

}  // namespace d2xx
