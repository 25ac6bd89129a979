// The state that all instrument traffic shares: which link is open, the reply
// timeout, the port range of the connect scan, the serial-port component, the
// adapter handle, the identity of the connected instrument, and the sinks of
// the log and of the traffic.
//
// Plain module state on purpose: one thread (the worker) uses it between the
// link module's start-up and shut-down (LinkOpen.h), which the main thread runs. There is
// no lock. InstrumentType is the one value the window reads from its own
// thread, so it is an atomic byte.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

class TComPort;

// The link in use: -1 none, 0 a USB link (adapter or HID bridge, told apart
// by FtHandle), n >= 1 the COM port n.
extern int32_t ActivePort;
// Base time in milliseconds of every timed receive; 200 from the first connect on.
extern int32_t ReplyTimeout;
// Percent applied to ReplyTimeout; every wait is ReplyTimeout * TimeoutScale / 100.
extern int32_t TimeoutScale;
// Highest port the connect scan tries (the lowest is always 0).
extern int32_t LastPort;
// Port the next connect scan tries first; -1 none.
extern int32_t PreferredPort;
// The serial-port component of every COM link; created by LinkStartup
// (LinkOpen.h), which owns it.
extern TComPort* SerialPort;
// Handle of the USB serial adapter opened through the driver; nullptr = none.
extern void* FtHandle;
// Receives the level 0 messages of Log; empty = none registered.
extern std::function<void(const std::string&)> StatusSink;
// Every byte or report that crosses a link, for --trace and --verbose=3.
// out: true PC to instrument. Empty = no tracing.
extern std::function<void(bool out, const uint8_t* data, size_t n)> TraceSink;

// Identity of the connected instrument, written by identification.
extern std::string IdString;
extern std::atomic<uint8_t> InstrumentType;  // 0 none, 1 to 10
extern uint16_t InstrumentTypeMask;          // 1 << (type - 1), 0 with type 0
extern bool SwapWords;                       // the instrument sends low byte first

// What the named transfer appends to a command name on a byte link; OpenLink
// sets it to a single zero byte.
extern std::string NameTerminator;

// The silent abort: ends the caller's operation without a message (the USB
// adapter's queue can no longer be queried).
struct EAbort : std::runtime_error {
  EAbort() : std::runtime_error("Operation aborted") {}
};

// Levels: 0 status for the user, 1 errors, 2 progress, 3 COM port details.
// Only level 0 reaches StatusSink; the others go to LogObserver, if one is set.
void Log(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Watches every log line of every level, for the command line's --verbose.
// Empty in the window, where levels 1 to 3 are dropped.
extern std::function<void(int32_t level, const std::string& text)> LogObserver;

// A 16-bit value between instrument and PC byte order; the same both ways.
uint16_t WordOrder(uint16_t value);

// This unit's values back to those of a fresh start, for tests. Closes
// nothing; ResetLink (LinkOpen.h) resets the whole link module.
void ResetLinkState();
