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
#include "ModelFamily.h"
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
// Wait before the result box of a write.
inline constexpr std::chrono::milliseconds ResultDelay{300};

// The status line while the worker looks for an instrument.
inline constexpr const char* SearchingStatus = "searching ...";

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
extern uint16_t ReadCount;                   // bytes of the connect's named read (named families)
// OldLines hold what the instrument holds: set by the take-over, cleared
// when the buffers are zeroed after a failed connect.
extern bool LinesRead;
// The identification (IdString) of the instrument whose lines were taken over.
extern std::string ReadIdString;
// After a write that the instrument took, its area is read back and compared
// with what was written before the result is shown; true at start (the
// command-line tool's --no-verify clears it).
extern bool ReadBackWrites;

// One pass: take the request, give up on a lost instrument, act on WorkerState.
void WorkerPass(WorkerHost& host);

// Connects, identifies, chooses the geometry row and with it the family of
// routines that every later step of this connection calls, sets the
// geometry (main thread) and reads the area into MemoryImage by the
// family's take-over read; a read that ends before the lines do fails. ShowStatus is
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
// MemoryImage by the family's read before a write (the named families read
// the image, whose count must be ReadCount; byte commands read the area with
// G_GetUhr). The backup is made of it.
// False with LastWriteError set when the read fails.
bool ReadBeforeWrite();
// Writes the snapshot's area to the instrument by the family's write, after
// ReadBeforeWrite (the named families send that image back with the new
// lines in it). False with LastWriteError set. Lower-layer errors pass to
// the caller (WorkerPass catches them).
bool WriteLines(WorkerHost& host, const LineSnapshot& snapshot);
// Reads the address area back into MemoryImage (the family's one read:
// G_GetUhr, or the named read of the image) and compares it with the snapshot's lines.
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
