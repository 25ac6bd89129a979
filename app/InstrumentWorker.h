// What the instrument worker does in each pass: connect and size the address
// area, take the lines over, watch that the same instrument is still there,
// and write the lines back by one of three paths. No Qt: the window and the
// command-line tool both drive it through a WorkerHost (WorkerHost.h).
//
// How to drive it (one thread owns the link; a host of your own):
//
//   class MyHost : public WorkerHost { ... };   // Synchronize/Queue may run at once
//   MyHost host;
//   ResetInstrumentWorker();                     // WorkerState 0: connect first
//   WorkerPass(host);                            // connect (state 0 -> 2, or 1 on failure)
//   WorkerPass(host);                            // take over: NewLines/OldLines filled, state 3
//   PendingRequest = WriteRequest;               // "Save to instrument"
//   WorkerPass(host);                            // write; host.ShowNotification() sees
//                                                // NotifyKind NotifyWriteDone or NotifyWriteError
//
// or call the steps yourself: ConnectAndSize(host), TakeOverLines(host),
// ReadBeforeWrite(), then WriteLines(host, TakeLineSnapshot(host)). Failures are results; an error
// that a lower layer raises (port gone, adapter gone, a malformed firmware
// setting) is caught here, logged at level 1 and counts as the failure of the
// step it ended. The line buffers and their geometry (AddressLines.h) are
// touched only inside routines given to host.Synchronize.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "AddressLines.h"
#include "Backup.h"
#include "WorkerHost.h"

// The worker's states.
inline constexpr int32_t ConnectState = 0;   // first connect attempt: failures are shown
inline constexpr int32_t RetryState = 1;     // silent retry every pass
inline constexpr int32_t TakeOverState = 2;  // copy the lines into the buffers
inline constexpr int32_t IdleStateValue = 3; // presence check every pass (IdleState holds the state used)
inline constexpr int32_t WriteState = 4;     // write the lines

// The window's request: write the lines.
inline constexpr int32_t WriteRequest = 4;
// Failed presence checks in a row after which the instrument counts as lost.
inline constexpr int32_t GiveUpFailCount = 3;
// Wait before the result box of a write, and between data and save step (types 9, 10).
inline constexpr std::chrono::milliseconds ResultDelay{300};
inline constexpr std::chrono::milliseconds SaveDelay{200};

// The status line while the worker looks for an instrument.
inline constexpr const char* SearchingStatus = "searching ...";

// Named commands of types 9 and 10.
inline constexpr const char* ReadImage9 = "READ_001";    // type 9: the memory image
inline constexpr const char* WriteImage9 = "WRITE_001";  // type 9: an image frame follows
inline constexpr const char* ReadImage10 = "READ_012";   // type 10: the memory image
inline constexpr const char* WriteImage10 = "WRITE_012"; // type 10: the named write of the image
inline constexpr const char* SaveImage = "WRITE";        // types 9, 10: store what was written
inline constexpr const char* Acknowledge = "ACK";        // the instrument took it
inline constexpr const char* Refusal = "NAK";            // the instrument refused it
inline constexpr uint16_t HidWriteTimeout = 20;          // read budget of the named write
inline constexpr uint16_t HidWriteFlags = 0;
inline constexpr uint16_t HidDataNotSent = 1;            // the named write's result: a data report failed

// Module state of the worker; only the worker thread touches it, except
// PendingRequest, which the window writes and the worker takes with exchange.
extern int32_t WorkerState;                  // 0 at start
extern std::atomic<int32_t> PendingRequest;  // 0 none, WriteRequest
// True from the moment the worker takes a write request until the write's
// exchanges with the instrument have ended; the window reads it (a close
// request waits for them).
extern std::atomic<bool> WriteInFlight;
extern int32_t FailCount;                    // failed presence checks in a row
extern uint8_t ReadType;                     // InstrumentType when the lines were taken over
extern uint16_t ReadCount;                   // bytes of the connect's named read (types 9, 10)
// OldLines hold what the instrument holds: set by the take-over, cleared
// when the buffers are zeroed after a failed connect.
extern bool LinesRead;
// The identification (IdString) of the instrument whose lines were taken over.
extern std::string ReadIdString;
// After a write that the instrument took, its area is read back and compared
// with what was written before the result is shown; true at start (the
// command-line tool's --no-verify clears it).
extern bool ReadBackWrites;

// Where the address lines lie, by the bit of the instrument type. Searched in
// order; the first row whose bits meet InstrumentTypeMask decides, the last
// row (bits 0) matches every other type.
struct LineGeometry {
  uint16_t typeBits;
  uint16_t areaOffset;  // in MemoryImage
  uint16_t areaLength;
  uint16_t lineStride;  // 0: LineStride keeps its value
  // The named read that fills MemoryImage, and its capacity; nullptr: the
  // byte protocol's G_GetUhr fills it.
  const char* readName;
  int32_t readCapacity;
  // Bytes the named read may fall short of areaOffset + areaLength and
  // still hold every line: type 10's bridge offers one byte less than the
  // reply's length.
  int32_t shortBy = 0;
};
inline constexpr LineGeometry GeometryTable[] = {
    {0x0060, 33, 192, 24, nullptr, 0},       // types 6, 7
    {0x0018, 33, 63, 21, nullptr, 0},        // types 4, 5: three lines
    {0x0080, 34, 192, 24, nullptr, 0},       // type 8
    {0x0100, 23, 192, 24, ReadImage9, 256},  // type 9
    {0x0200, 0, 192, 24, ReadImage10, 192, 1},  // type 10
    {0x0000, 0, 0, 0, nullptr, 0},           // types 1 to 3: no address area
};
const LineGeometry& GeometryFor(uint16_t typeMask);
// Pages 4 to 8 are shown exactly when the mask has neither of these bits.
inline constexpr uint16_t ThreeLineTypeBits = 0x0018;
bool ShowsAllPages(uint16_t typeMask);
// The typing limit of the new line for a stride: stride - 1; 0 (no stride) gives none (-1).
int32_t TypingLimit(uint16_t stride);

// One pass: take the request, give up on a lost instrument, act on WorkerState.
void WorkerPass(WorkerHost& host);

// Connects, identifies, sets the geometry (main thread) and reads the area
// into MemoryImage; a read that ends before the lines do fails. ShowStatus is
// the StatusSink while it runs. Typed lines that the take-over would replace
// are kept as an unsaved file first.
bool ConnectAndSize(WorkerHost& host);
// Copies the area of MemoryImage into NewLines, NewLines into OldLines and
// refreshes the window, with the button states around it.
void TakeOverLines(WorkerHost& host);

// What a write works from: a copy of NewLines and of the geometry.
struct LineSnapshot {
  LineBuffer lines{};
  LineBuffer oldLines{};  // what the instrument holds: the backup before the write
  uint16_t areaLength = 0;
  uint16_t areaOffset = 0;
  uint16_t lineStride = 0;
};
LineSnapshot TakeLineSnapshot(WorkerHost& host);
// The first step of every write: what the instrument holds now, read into
// MemoryImage (types 9 and 10 read the image, whose count must be ReadCount;
// types 1 to 8 read the area with G_GetUhr). The backup is made of it.
// False with LastWriteError set when the read fails.
bool ReadBeforeWrite();
// Writes the snapshot's area to the instrument by the path of InstrumentType,
// after ReadBeforeWrite (types 9 and 10 send that image back with the new
// lines in it). False with LastWriteError set. Lower-layer errors pass to
// the caller (WorkerPass catches them).
bool WriteLines(WorkerHost& host, const LineSnapshot& snapshot);
// Reads the address area back into MemoryImage (one read: G_GetUhr, or the
// named read of types 9 and 10) and compares it with the snapshot's lines.
// "" when the instrument holds them, else why not, naming the first line
// that differs (UTF-8, display form). Lower-layer errors pass to the caller.
std::string ReadBackLines(const LineSnapshot& snapshot);

// Sets NotifyKind and, when the kind is deliverable now, has the main thread
// carry it out and waits: NotifyNoLink, NotifyNoInstrument and
// NotifyNoAddressMemory only in ConnectState, every other kind always.
void Notify(WorkerHost& host, uint8_t kind);

// The backup that the last write kept of the lines that the instrument held
// just before it sent anything: what ReadBeforeWrite brought, named after
// the identification then in force (Backup.h); none before any lines were
// read, and none of an instrument without address lines. A write whose read
// or backup fails sends nothing and is a write error.
extern BackupResult LastBackup;
// Why the last write was a write error (UTF-8): the step that failed and what
// the instrument answered, the backup that failed, the line read back
// otherwise, the error of the link. Empty after a done write.
extern std::string LastWriteError;
// After a write whose read-back failed: the first line that differs (1 to
// 8), 0 when the lines could not be read back; -1 after any other write.
extern int32_t DifferingLine;
// Where the worker last kept typed lines that it was about to throw away
// (a failed connect after a lost instrument, the take-over of other lines,
// lines typed after a give-up or before any instrument) because they
// differed from OldLines; the status line then names the file. When neither
// the backups folder nor the temporary folder took them, the window is told
// with NotifyUnsavedLost (the cause in NotifyDetail) before the lines are
// replaced.
extern BackupResult LastUnsaved;

// The values at start, for tests: state 0, no request, counts 0, read-back on.
void ResetInstrumentWorker();
