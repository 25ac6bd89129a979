// The USB serial adapter functions: our own declarations of the eleven driver
// functions the program uses, served by one of two backends:
//
//   the vendor's driver library, bound at run time by its file name
//   (D2xxLibrary.cpp: dlopen of libftd2xx.so; D2xxLibrary_win.cpp:
//   LoadLibraryA of ftd2xx.dll), which comes first when it is there;
//
//   the built-in backend over the kernel's own USB serial driver
//   (D2xxKernel.cpp, Linux: the ftdi_sio ttys found in sysfs, driven with
//   termios), when the library is missing, and for port 0 also when the
//   library lists or opens no adapter (it cannot take one that the kernel's
//   driver holds). Windows has none (D2xxKernel_win.cpp).
//
// The bound pointers live in namespace d2xx so that they never clash with the
// driver's own names. The driver's DWORD is a 32-bit unsigned number, its
// handle a pointer and every call returns a 32-bit status, 0 for success.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace d2xx {

using Dword = uint32_t;
using Status = uint32_t;
using Handle = void*;

// The vendor's library file on this system, as the loader looks it up.
extern const char* const LibraryName;

inline constexpr Status Ok = 0;                  // the call succeeded
inline constexpr Status InvalidHandle = 1;       // no such handle
inline constexpr Status DeviceNotFound = 2;      // no adapter of this index or description
inline constexpr Status DeviceNotOpened = 3;     // the adapter is there but does not open
inline constexpr Status IoError = 4;             // the adapter does not answer (pulled out)
inline constexpr Status InvalidParameter = 6;    // a flag or value the call does not take
inline constexpr Status InvalidBaudRate = 7;     // a baud rate the adapter cannot run at

inline constexpr Dword ListNumberOnly = 0x80000000u;       // list: number of adapters only
inline constexpr Dword ListByIndexDescription = 0x40000002u;  // list: description of adapter i
inline constexpr Dword OpenByDescription = 2;              // open: by its description
inline constexpr uint16_t FlowNone = 0;                    // no flow control
inline constexpr uint16_t FlowRtsCts = 0x0100;             // hardware flow control, RTS and CTS
inline constexpr uint16_t FlowXonXoff = 0x0400;            // software flow control, XON and XOFF
inline constexpr uint8_t OneStopBit = 0;                   // stop-bits codes
inline constexpr uint8_t OneAndAHalfStopBits = 1;
inline constexpr uint8_t TwoStopBits = 2;
inline constexpr uint8_t ParityNone = 0;                   // parity codes
inline constexpr uint8_t ParityOdd = 1;
inline constexpr uint8_t ParityEven = 2;
inline constexpr uint8_t ParityMark = 3;
inline constexpr uint8_t ParitySpace = 4;
inline constexpr Dword PurgeRx = 1;                        // purge: the receive queue
inline constexpr Dword PurgeTx = 2;                        // purge: the transmit queue
// The driver's descriptions fit into 64 bytes with their zero.
inline constexpr size_t DescriptionMax = 63;

// FT_ListDevices(arg1, arg2, flags): for ListNumberOnly arg1 points to the
// count; for ListByIndexDescription arg1 is the index itself and arg2 the
// description buffer (64 bytes).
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

// Which backend the eleven pointers are bound to now.
enum class Backend { None, Library, KernelDriver };
extern Backend Bound;

// Binds the eleven functions, the vendor's library first, else the built-in
// backend. Once the library has been bound, every call binds it again (it is
// never unloaded); until then every call looks for the library again, so a
// driver installed while the program runs is taken at the next attempt.
// False when neither backend can serve. Called only while no adapter is open.
bool Load();

// Binds the eleven functions to the built-in backend, after the library had
// no adapter to give; false where there is none (Windows). Called only while
// no adapter is open; the next Load binds the library again.
bool UseKernelDriver();

// Why adapters that a backend found did not open, one text for each (which
// adapter, and why: in use by another program, no access), in the order they
// were tried, since the caller last emptied it. The built-in backend adds to
// it; OpenLink empties it when port 0's attempt begins.
extern std::vector<std::string> OpenRefusals;

// The backends. Each binds all eleven pointers or, returning false, none.
// The library's file (the platform's module loader) keeps the library loaded
// for the life of the process once it bound it.
bool BindLibrary();
bool BindKernelDriver();

// Binds the eleven pointers to the driver functions that `lookup` finds by
// their names (FT_ListDevices ...); all or, when one is missing, none.
bool BindDriverFunctions(void* (*lookup)(void* library, const char* name), void* library);

// The description of the adapter with this index as the driver lists it, up
// to its first zero byte; nullopt when the driver does not list it.
std::optional<std::string> DescriptionAt(Dword index);

}  // namespace d2xx
