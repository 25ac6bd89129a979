#include "InstrumentWorker.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <thread>

#include "FormState.h"
#include "GacCommand.h"
#include "Identification.h"
#include "Journal.h"
#include "LinkOpen.h"
#include "LinkState.h"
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

// The geometry row of the instrument found by the last connect, and with it
// the family whose routines every step after it calls.
const LineGeometry* Connected = &GeometryFor(0);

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

// A write that failed at a step: why, for the box, the log and the tool.
bool Failed(const std::string& why) {
  LastWriteError = why;
  return false;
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

  // Chosen once: the row, and the family of routines, of the type found.
  Connected = &GeometryFor(InstrumentTypeMask);
  const LineGeometry& geometry = *Connected;
  const bool read = Guarded("reading the address memory", [&] {
    uint16_t count = ReadCount;
    const bool taken = geometry.family->takeOver(geometry, count);
    ReadCount = count;
    return taken;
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
  const std::string cause = Connected->family->readBeforeWrite(*Connected, ReadCount);
  return cause.empty() || Failed(cause);
}

bool WriteLines(WorkerHost& host, const LineSnapshot& snapshot) {
  const AreaWrite area{snapshot.lines.data(), snapshot.lines.size(), snapshot.areaOffset, snapshot.areaLength};
  const WriteReport report = [&host](const std::string& text, bool append) {
    host.Queue([&host, text, append] { host.ShowWriteResult(text, append); });
  };
  const std::string cause = Connected->family->write(area, ReadCount, report);
  return cause.empty() || Failed(cause);
}

std::string ReadBackLines(const LineSnapshot& snapshot) {
  if (!Connected->family->readBack(*Connected, ReadCount)) return "the lines could not be read back";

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
  Connected = &GeometryFor(0);
  LinesRead = false;
  ReadIdString.clear();
  ReadBackWrites = true;
  LastBackup = {};
  LastWriteError.clear();
  DifferingLine = -1;
  LastUnsaved = {};
}
