#include "InstrumentWorker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <numeric>
#include <optional>
#include <thread>

#include "Bridge.h"
#include "ByteProtocol.h"
#include "Commands.h"
#include "FormState.h"
#include "GacCommand.h"
#include "Identification.h"
#include "Journal.h"
#include "LinkOpen.h"
#include "LinkState.h"
#include "NamedTransfer.h"
#include "Transport.h"
#include "Windows1252.h"
#include "Utf8Path.h"

int32_t WorkerState = ConnectState;
std::atomic<int32_t> PendingRequest{0};
std::atomic<bool> WriteInFlight{false};
int32_t FailCount = 0;
uint8_t ReadType = 0;
uint16_t ReadCount = 0;
bool LinesRead = false;
std::string ReadIdString;
bool ReadBackWrites = true;

namespace {

// The status texts of the connect reach the window in the order they come.
// Registered while ConnectAndSize runs, removed on every way out.
class StatusSinkScope {
 public:
  explicit StatusSinkScope(WorkerHost& host) {
    StatusSink = [&host](const std::string& text) {
      host.Queue([&host, text] { host.ShowStatus(text); });
    };
  }
  ~StatusSinkScope() { StatusSink = nullptr; }
  StatusSinkScope(const StatusSinkScope&) = delete;
  StatusSinkScope& operator=(const StatusSinkScope&) = delete;
};

// Logs an error that escaped a step and gives its text: "write: port gone".
std::string LogEscaped(const char* step, const std::exception* e) {
  const std::string text = std::string(step) + ": " + (e ? e->what() : "unknown error");
  Log(1, "%s", text.c_str());
  return text;
}

// Runs a step whose lower layers may raise; an escaped error is the step's
// failure, logged with its cause (and, given `cause`, kept there).
template <typename Step>
bool Guarded(const char* what, Step step, std::string* cause = nullptr) {
  try {
    return step();
  } catch (const std::exception& e) {
    const std::string text = LogEscaped(what, &e);
    if (cause) *cause = text;
  } catch (...) {
    const std::string text = LogEscaped(what, nullptr);
    if (cause) *cause = text;
  }
  return false;
}

void SetButtons(WorkerHost& host, uint8_t buttons, bool enabled) {
  host.Queue([&host, buttons, enabled] { host.EnableButtons(buttons, enabled); });
}

// The snapshot's address area into MemoryImage at its offset (types 9, 10).
void CopyLinesIntoImage(const LineSnapshot& snapshot) {
  const size_t offset = std::min<size_t>(snapshot.areaOffset, MemoryImage.size());
  const size_t n = std::min<size_t>({snapshot.areaLength, snapshot.lines.size(), MemoryImage.size() - offset});
  std::copy_n(snapshot.lines.begin(), n, MemoryImage.begin() + static_cast<std::ptrdiff_t>(offset));
}

// A write that failed at a step: why, for the box, the log and the tool.
bool Failed(const std::string& why) {
  LastWriteError = why;
  return false;
}

// What an answer said, for a cause: its bytes in quotes, or that there was none.
std::string Answer(const uint8_t* bytes, int32_t n) {
  if (n <= 0) return "no answer";
  std::string text = "\"";
  for (int32_t i = 0; i < n && i < 20; ++i)
    text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
  return "the answer " + text + "\"";
}

// A named transfer into a 20-byte reply that must be exactly "ACK"; false
// with the cause set otherwise.
bool AnsweredAck(const char* name) {
  uint8_t reply[20]{};
  const int32_t n = NamedTransfer(reply, sizeof reply, name);
  if (n == static_cast<int32_t>(std::strlen(Acknowledge)) && std::memcmp(reply, Acknowledge, n) == 0) return true;
  return Failed(std::string(name) + " was not acknowledged: " + Answer(reply, n));
}

std::string Formatted(const char* format, unsigned value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Type 10, after the image was read: the new lines in it, the named write, then the save.
bool WriteHid(WorkerHost& host, const LineSnapshot& snapshot) {
  CopyLinesIntoImage(snapshot);
  uint16_t r = HidWriteNamed(WriteImage10, MemoryImage.data(), snapshot.areaLength, HidWriteTimeout, HidWriteFlags);
  host.Queue([&host, text = Formatted("Res Write %u", r)] { host.ShowWriteResult(text, false); });
  if (r == 0) return Failed(std::string(WriteImage10) + " was not acknowledged (Res Write 0)");
  // Part of the image never reached the instrument: a save would store
  // whatever it holds now, so none is asked for.
  if (r == HidDataNotSent) return Failed(std::string(WriteImage10) + ": a data report could not be sent");
  std::this_thread::sleep_for(SaveDelay);
  r = HidCommand(SaveImage);
  host.Queue([&host, text = Formatted("\nRes Save %u", r)] { host.ShowWriteResult(text, true); });
  // HidReply: @0 2 length word, @2 the reply's data. The save is done only
  // when the data are exactly the acknowledgement: a refusal ("NAK") or
  // any other answer gives a nonzero r all the same.
  const size_t ack = std::strlen(Acknowledge);
  if (r != 0 && HidReply.size() == 2 + ack && std::equal(Acknowledge, Acknowledge + ack, HidReply.begin() + 2))
    return true;
  const int32_t n = HidReply.size() > 2 ? static_cast<int32_t>(HidReply.size() - 2) : 0;
  return Failed(std::string(SaveImage) + " was not acknowledged: " + Answer(HidReply.data() + 2, n) + " (Res Save " +
                std::to_string(r) + ")");
}

// Type 9, after the image was read: the new lines in it, then the image frame and the save.
bool WriteNamed(const LineSnapshot& snapshot) {
  CopyLinesIntoImage(snapshot);
  if (!AnsweredAck(WriteImage9)) return false;

  // Image frame, n = ReadCount:
  //   @0      2  n, high byte first
  //   @2      n  bytes 0 to n-1 of MemoryImage, the new lines included
  //   @2+n    4  sum of those n bytes, unsigned 32 bits, least significant byte first
  //   @6+n    4  0x00
  // Fixed byte orders: the instrument's word order does not apply here.
  const uint16_t count = std::min<uint16_t>(ReadCount, static_cast<uint16_t>(MemoryImage.size()));
  const uint8_t length[2] = {static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count & 0xFF)};
  const uint32_t total = std::accumulate(MemoryImage.begin(), MemoryImage.begin() + count, uint32_t{0});
  const uint8_t sum[4] = {static_cast<uint8_t>(total), static_cast<uint8_t>(total >> 8),
                          static_cast<uint8_t>(total >> 16), static_cast<uint8_t>(total >> 24)};
  const uint8_t zeros[4] = {0, 0, 0, 0};
  // The instrument judges the frame; what SendBytes counts is not looked at.
  SendBytes(length, sizeof length);
  SendBytes(MemoryImage.data(), count);
  SendBytes(sum, sizeof sum);
  SendBytes(zeros, sizeof zeros);

  std::this_thread::sleep_for(SaveDelay);
  return AnsweredAck(SaveImage);
}

// Types 1 to 8: the address area straight from the lines, then the store.
bool WriteBytes(const LineSnapshot& snapshot) {
  const uint16_t address = static_cast<uint16_t>(AreaAddress() + snapshot.areaOffset);
  // A length that does not fit the write's one byte has no instrument; CheckedWrite refuses 0.
  if (snapshot.areaLength == 0) return Failed("this instrument keeps no address lines");
  if (snapshot.areaLength > 0xFF) return Failed("the address area is longer than a write takes");
  if (!CheckedWrite(CmdWriteArea, static_cast<uint8_t>(snapshot.areaLength), snapshot.lines.data(), address))
    return Failed("the instrument did not take the address lines");
  if (!GacCommand(G_SichereUhrKomplett)) return Failed("the instrument did not confirm that it stored the lines");
  return true;
}

// NewLines as the window shows them (the line being edited stored first),
// and whether they differ from OldLines. Main thread only.
bool EditedLines(WorkerHost& host, LineBuffer& edited) {
  host.StoreEditedLine();
  edited = NewLines;
  return NewLines != OldLines;
}

// Typed lines that are being thrown away go into a file of their own, named
// after the instrument they were read from (in the backups folder, else in
// the temporary folder); the status line names it. When no file takes them,
// the window says so with the cause while it still shows them.
void KeepUnsavedLines(WorkerHost& host, const LineBuffer& edited) {
  LastUnsaved = KeepUnsaved(edited, ReadIdString);
  if (!LastUnsaved.error.empty()) {
    Log(1, "unsaved lines lost: %s", LastUnsaved.error.c_str());
    host.Queue([&host] { host.ShowStatus("unsaved lines: no file could be written"); });
    // The user is told why, before other lines take the edits' place.
    host.NotifyKind = NotifyUnsavedLost;
    host.NotifyDetail = LastUnsaved.error;
    host.Synchronize([&host] { host.ShowNotification(); });
    host.NotifyDetail.clear();
    return;
  }
  if (!LastUnsaved.fallbackFrom.empty())
    Log(1, "unsaved lines kept in %s (%s)", LastUnsaved.path.c_str(), LastUnsaved.fallbackFrom.c_str());
  else
    Log(2, "unsaved lines kept in %s", LastUnsaved.path.c_str());
  host.Queue([&host, path = LastUnsaved.path] { host.ShowUnsavedFile(path); });
}

void ConnectPass(WorkerHost& host) {
  SetButtons(host, AllActionButtons, false);
  host.Queue([&host] { host.ShowStatus(SearchingStatus); });
  if (ConnectAndSize(host)) {
    WorkerState = TakeOverState;
    return;
  }
  WorkerState = RetryState;
  // Typed lines are kept in a file, or the user is told that they could
  // not be, before the buffers are emptied.
  LineBuffer edited{};
  bool unsaved = false;
  host.Synchronize([&] { unsaved = LinesRead && EditedLines(host, edited); });
  if (unsaved) KeepUnsavedLines(host, edited);
  host.Synchronize([] {
    NewLines.fill(0);
    OldLines.fill(0);
  });
  LinesRead = false;
}

void IdlePass() {
  const bool present = Guarded("presence check", [] { return CheckVersion() && InstrumentType == ReadType; });
  FailCount = present ? 0 : FailCount + 1;
}

// The lines that the read before the write brought (the backup's), for the
// journal; none when that read failed.
std::optional<LineBuffer> HeldBefore;

// What the instrument holds at the start of the area, as the read before
// the write brought it into MemoryImage: the lines of the backup.
LineBuffer HeldLines(const LineSnapshot& snapshot) {
  LineBuffer held{};
  const size_t offset = std::min<size_t>(snapshot.areaOffset, MemoryImage.size());
  const size_t n = std::min<size_t>({snapshot.areaLength, held.size(), MemoryImage.size() - offset});
  std::copy_n(MemoryImage.begin() + static_cast<std::ptrdiff_t>(offset), n, held.begin());
  return held;
}

// The write: what the instrument holds read first and kept as the backup,
// then the lines sent, then read back; true when the instrument holds them.
// LastBackup and LastWriteError say the rest.
bool WriteWithBackup(WorkerHost& host, const LineSnapshot& snapshot) {
  if (!Guarded("reading the lines before the write", [] { return ReadBeforeWrite(); }, &LastWriteError))
    return false;
  // What the instrument holds now is kept before anything is sent to it:
  // another unit of the same model on the same cable keeps its own lines,
  // under its own name. A read that brought no lines keeps no empty backup.
  HeldBefore = HeldLines(snapshot);
  if (LinesRead && snapshot.areaLength > 0) LastBackup = KeepBackup(*HeldBefore, IdString);
  if (!LastBackup.error.empty()) {
    LastWriteError = LastBackup.error + "; nothing was written";
    Log(1, "%s", LastWriteError.c_str());
    return false;
  }
  if (!LastBackup.path.empty()) Log(2, "backup of the lines before the write: %s", LastBackup.path.c_str());
  if (!Guarded("write", [&] { return WriteLines(host, snapshot); }, &LastWriteError)) return false;
  if (ReadBackWrites) {
    std::string difference;
    if (!Guarded("reading the lines back", [&] {
          difference = ReadBackLines(snapshot);
          return true;
        }, &difference) && difference.empty())
      difference = "the lines could not be read back";
    if (!difference.empty()) {
      DifferingLine = std::max(DifferingLine, 0);
      return Failed(difference);
    }
  }
  // The instrument holds the lines now: they are what the old-line edit shows.
  host.Synchronize([&] {
    const size_t n = std::min<size_t>(snapshot.areaLength, OldLines.size());
    std::copy_n(snapshot.lines.begin(), n, OldLines.begin());
    host.ShowOldLine();
  });
  return true;
}

// Every write, done or not, leaves its line in the journal; a journal that
// cannot be written is a warning on the status line, never a failed write.
void JournalTheWrite(WorkerHost& host, const LineSnapshot& snapshot, bool written) {
  const uint8_t type = InstrumentType;
  JournalEntry e;
  e.port = ActivePort;
  e.type = type;
  e.identification = JournalIdentification(IdString);
  // When the read before the write failed, the lines as last read.
  if (LinesRead)
    e.before = JournalLines(HeldBefore.value_or(snapshot.oldLines), snapshot.areaLength, snapshot.lineStride, type);
  e.after = JournalLines(snapshot.lines, snapshot.areaLength, snapshot.lineStride, type);
  if (!LastBackup.path.empty()) e.backup = LastBackup.path;
  e.result = written ? ResultOk : DifferingLine >= 0 ? ResultVerifyError : ResultWriteError;
  e.line = std::max(DifferingLine, 0);
  if (!written) e.error = LastWriteError;
  if (AppendToJournal(e).empty()) return;
  Log(1, "%s", JournalWarning.c_str());
  host.Queue([&host, text = Utf8ToCp1252(JournalWarning)] { host.ShowStatus(text); });
}

void WritePass(WorkerHost& host) {
  host.Queue([&host] { host.ShowBusy(true); });
  const LineSnapshot snapshot = TakeLineSnapshot(host);
  LastBackup = {};
  LastWriteError.clear();
  HeldBefore.reset();
  DifferingLine = -1;
  // A type that changed since the take-over gets nothing sent.
  bool written = false;
  if (ReadType != InstrumentType)
    LastWriteError = "the lines were read from an instrument of type " + std::to_string(ReadType) +
                     ", this one is of type " + std::to_string(InstrumentType.load()) + "; nothing was written";
  else
    written = WriteWithBackup(host, snapshot);
  if (!written) {
    if (LastWriteError.empty()) LastWriteError = "the instrument did not take the lines";
    Log(1, "write error: %s", LastWriteError.c_str());
  }
  JournalTheWrite(host, snapshot, written);
  // The exchanges have ended: a close may go ahead now; what follows only
  // shows the outcome.
  WriteInFlight = false;
  host.Queue([&host] { host.ShowBusy(false); });
  host.NotifyKind = written ? NotifyWriteDone : NotifyWriteError;
  // The box says why, and where the backup went; the status line keeps the
  // connect's text.
  std::string detail = written ? "" : LastWriteError;
  if (!LastBackup.path.empty()) detail += (detail.empty() ? "" : "\n") + LastBackup.path;
  host.NotifyDetail = detail;
  if (host.PausesBeforeResult()) std::this_thread::sleep_for(ResultDelay);
  // Never dropped, whatever the state.
  host.Synchronize([&host] { host.ShowNotification(); });
  host.NotifyDetail.clear();
  WorkerState = IdleState;
}

}  // namespace

const LineGeometry& GeometryFor(uint16_t typeMask) {
  for (const LineGeometry& row : GeometryTable)
    if (row.typeBits == 0 || (row.typeBits & typeMask) != 0) return row;
  return GeometryTable[std::size(GeometryTable) - 1];
}

bool ShowsAllPages(uint16_t typeMask) { return (typeMask & ThreeLineTypeBits) == 0; }

int32_t TypingLimit(uint16_t stride) { return stride == 0 ? -1 : stride - 1; }

void Notify(WorkerHost& host, uint8_t kind) {
  host.NotifyKind = kind;
  host.NotifyDetail.clear();
  const bool firstAttemptOnly = kind == NotifyNoLink || kind == NotifyNoInstrument || kind == NotifyNoAddressMemory;
  if (firstAttemptOnly && WorkerState != ConnectState) return;
  host.Synchronize([&host] { host.ShowNotification(); });
}

bool ConnectAndSize(WorkerHost& host) {
  const StatusSinkScope status(host);
  host.Queue([&host] { host.ShowBusy(true); });
  struct BusyEnd {
    WorkerHost& host;
    ~BusyEnd() {
      host.Queue([&host = host] { host.ShowBusy(false); });
    }
  } busyEnd{host};

  if (!Guarded("connect", [] { return GacCommand(G_Connect1); })) {
    // Why no link opened: once, as the box comes once.
    if (WorkerState == ConnectState) LogLinkOpenReasons();
    // An empty IdString: not one port could be opened.
    Notify(host, IdString.empty() ? NotifyNoLink : NotifyNoInstrument);
    return false;
  }

  const LineGeometry& geometry = GeometryFor(InstrumentTypeMask);
  const bool read = Guarded("reading the address memory", [&] {
    if (InstrumentType < 9) {
      if (!GacCommand(G_GetEEPUhrAdr) || !GacCommand(G_GetUhr)) return false;
      // The address block carries no checksum. An area that ends before the
      // lines do would hand over bytes never read from this instrument, and
      // the next write would go to an address it did not announce.
      if (AreaSize() < geometry.areaOffset + geometry.areaLength) {
        Log(1, "the address block announces %u bytes, the lines need %u", AreaSize(),
            geometry.areaOffset + geometry.areaLength);
        return false;
      }
      return true;
    }
    // A read that ends before the lines do would show lines cut short, or
    // those of an earlier image, as this instrument's: a failed take-over.
    ReadCount = static_cast<uint16_t>(std::max(NamedTransfer(MemoryImage.data(), geometry.readCapacity, geometry.readName), 0));
    const int32_t needed = geometry.areaOffset + geometry.areaLength - geometry.shortBy;
    if (ReadCount < needed) {
      Log(1, "%s brought %u bytes, the lines need %d", geometry.readName, ReadCount, needed);
      return false;
    }
    return true;
  });
  if (!read) {
    Notify(host, NotifyNoAddressMemory);
    return false;
  }

  LineBuffer edited{};
  bool unsaved = false;
  host.Synchronize([&] {
    // The take-over that follows replaces the lines read before; what was
    // typed for them is taken while the geometry is still theirs. Lines typed
    // before any instrument was found had no geometry: they are taken in this
    // one's. Typed after a give-up, they differ from the cleared OldLines.
    if (LineStride == 0) LineStride = geometry.lineStride;
    unsaved = EditedLines(host, edited);
    AreaOffset = geometry.areaOffset;
    AreaLength = geometry.areaLength;
    if (geometry.lineStride != 0) LineStride = geometry.lineStride;
  });
  if (unsaved) KeepUnsavedLines(host, edited);
  Notify(host, NotifyGeometry);
  return true;
}

void TakeOverLines(WorkerHost& host) {
  ReadType = InstrumentType;
  SetButtons(host, SaveToInstrumentButton, false);
  WorkerState = IdleState;
  host.Synchronize([&host] {
    const size_t offset = std::min<size_t>(AreaOffset, MemoryImage.size());
    const size_t n = std::min<size_t>({AreaLength, NewLines.size(), MemoryImage.size() - offset});
    std::copy_n(MemoryImage.begin() + static_cast<std::ptrdiff_t>(offset), n, NewLines.begin());
    OldLines = NewLines;
    host.ShowTakenOverLines();
  });
  LinesRead = true;
  ReadIdString = IdString;
  SetButtons(host, AllActionButtons, true);
}

LineSnapshot TakeLineSnapshot(WorkerHost& host) {
  LineSnapshot snapshot;
  host.Synchronize([&snapshot] {
    snapshot.lines = NewLines;
    snapshot.oldLines = OldLines;
    snapshot.areaLength = AreaLength;
    snapshot.areaOffset = AreaOffset;
    snapshot.lineStride = LineStride;
  });
  return snapshot;
}

bool ReadBeforeWrite() {
  if (InstrumentType < 9) {
    if (!GacCommand(G_GetUhr)) return Failed("the lines the instrument holds could not be read; nothing was written");
    return true;
  }
  const LineGeometry& geometry = GeometryFor(InstrumentTypeMask);
  // Type 10 reads as many bytes as the take-over brought, type 9 its whole capacity.
  const int32_t capacity = InstrumentType == 10 ? ReadCount : geometry.readCapacity;
  const int32_t n = NamedTransfer(MemoryImage.data(), capacity, geometry.readName);
  if (n == ReadCount) return true;
  return Failed(std::string(geometry.readName) + " brought " + std::to_string(std::max(n, 0)) +
                " bytes, the take-over " + std::to_string(ReadCount) + "; nothing was written");
}

bool WriteLines(WorkerHost& host, const LineSnapshot& snapshot) {
  switch (InstrumentType.load()) {
    case 10:
      return WriteHid(host, snapshot);
    case 9:
      return WriteNamed(snapshot);
    default:
      return WriteBytes(snapshot);
  }
}

std::string ReadBackLines(const LineSnapshot& snapshot) {
  bool read = false;
  if (InstrumentType < 9) {
    read = GacCommand(G_GetUhr);
  } else {
    const LineGeometry& geometry = GeometryFor(InstrumentTypeMask);
    read = NamedTransfer(MemoryImage.data(), geometry.readCapacity, geometry.readName) == ReadCount;
  }
  if (!read) return "the lines could not be read back";

  LineBuffer now{};
  const size_t offset = std::min<size_t>(snapshot.areaOffset, MemoryImage.size());
  const size_t n = std::min<size_t>({snapshot.areaLength, now.size(), MemoryImage.size() - offset});
  std::copy_n(MemoryImage.begin() + static_cast<std::ptrdiff_t>(offset), n, now.begin());
  const auto differs = std::mismatch(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(n), snapshot.lines.begin());
  if (differs.first == now.begin() + static_cast<std::ptrdiff_t>(n)) return "";

  const uint16_t stride = snapshot.lineStride;
  const auto at = static_cast<int32_t>(differs.first - now.begin());
  const int32_t line = stride ? at / stride : 0;
  DifferingLine = line + 1;
  const auto shown = [](const LineBuffer& lines, int32_t k, uint16_t stride) {
    return Cp1252ToUtf8(ToDisplayForm(SlotText(lines, k, stride), InstrumentType.load()));
  };
  const std::string wrote = shown(snapshot.lines, line, stride), readBack = shown(now, line, stride);
  return "line " + std::to_string(line + 1) + " differs: written \"" + wrote + "\", read back \"" + readBack + "\"" +
         (wrote == readBack ? " (in the bytes behind its end)" : "");
}

void WorkerPass(WorkerHost& host) {
  // The request and its reset in one step. A write counts as under way
  // before the request is taken, so that the window never sees neither.
  if (PendingRequest.load() == WriteRequest) WriteInFlight = true;
  if (const int32_t request = PendingRequest.exchange(0); request != 0) WorkerState = request;
  struct WriteEnd {
    ~WriteEnd() { WriteInFlight = false; }
  } writeEnd;
  // Give up on a lost instrument; a request taken above is dropped.
  if (FailCount == GiveUpFailCount) {
    WorkerState = ConnectState;
    FailCount = 0;
    host.Queue([&host] { host.ShowStatus(""); });
  }
  switch (WorkerState) {
    case ConnectState:
      ConnectPass(host);
      break;
    case RetryState:
      if (ConnectAndSize(host)) WorkerState = TakeOverState;
      break;
    case TakeOverState:
      TakeOverLines(host);
      break;
    case IdleStateValue:
      IdlePass();
      break;
    case WriteState:
      WritePass(host);
      break;
    default:
      break;
  }
}

BackupResult LastBackup;
std::string LastWriteError;
int32_t DifferingLine = -1;
BackupResult LastUnsaved;

void ResetInstrumentWorker() {
  WorkerState = ConnectState;
  PendingRequest = 0;
  WriteInFlight = false;
  FailCount = 0;
  ReadType = 0;
  ReadCount = 0;
  LinesRead = false;
  ReadIdString.clear();
  ReadBackWrites = true;
  LastBackup = {};
  LastWriteError.clear();
  DifferingLine = -1;
  LastUnsaved = {};
}
