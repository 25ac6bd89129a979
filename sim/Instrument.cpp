/*
 * Runs one simulated instrument: input from the PC passes the pause check and the trace, then goes
 * to the unit that fits, and what the fault gate lets out comes back as an Answer. Links and the
 * in-process feeders take the same path: Input, InputReport or Connected first, then Sent or
 * SentReport as the answer goes out, which keeps the trace in order. The units share one Memories
 * and one FaultGate. The mutex is not recursive, so a method that calls another public one must
 * not hold it.
 */
#include "Instrument.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "ByteModel.h"
#include "HidFraming.h"
#include "Memories.h"
#include "NamedModel.h"
#include "Settings.h"

namespace sim {

using Clock = std::chrono::steady_clock;

// The units of the model, and what ties them together: the receive timeout
// that ends an exchange, and the trace of every input.
struct Instrument::State {
  Options opt;
  // Members are built in this order: memory and gate must stand before the units constructed from
  // them, and named before hid.
  Memories memory;
  TraceLog trace;
  FaultGate gate;
  ByteModel bytes{memory, gate};
  NamedModel named{memory, gate};
  HidFraming hid{memory, gate, named};
  Clock::time_point lastActivity = Clock::now();

  // Leaves hid alone, so a HID reply waiting for its next acknowledgement outlasts a pause; Reset
  // drops that too.
  void EndExchange() {
    bytes.EndExchange();
    named.EndExchange();
  }

  void Reset() {
    bytes.Reset();
    named.Reset();
    hid.Reset();
  }

  // The firmware's receive timeout: a pause in the middle of an exchange ends it.
  void CheckPause() {
    auto now = Clock::now();
    // The pause must exceed the timeout: at 400 ms, a gap of 401 ms ends an open exchange and one
    // of exactly 400 ms does not.
    if (opt.exchangeTimeout.count() > 0 && now - lastActivity > opt.exchangeTimeout &&
        (bytes.InExchange() || named.InExchange()))
      EndExchange();
    lastActivity = now;
  }

  std::vector<uint8_t> InputByte(uint8_t b) {
    CheckPause();
    trace.Record(true, false, {b});
    std::vector<uint8_t> out;
    // Input to a silent instrument is already in the trace at this point, but no model sees it, so
    // it cannot start a command or change memory.
    if (gate.silent) return out;
    if (NamedTransfers(memory.type)) named.Input(b, out);
    else bytes.Input(b, out);
    return out;
  }

  // The reset comes first, so that an acknowledgement on the new connection cannot fetch the rest
  // of a reply begun on the old one.
  std::vector<Report> HidConnected() {
    Reset();
    return hid.Connected();
  }

  std::vector<Report> InputReport(const Report& r) {
    CheckPause();
    trace.Record(true, true, std::vector<uint8_t>(r.begin(), r.end()));
    std::vector<Report> out;
    if (gate.silent) return out;
    hid.Input(r, out);
    return out;
  }
};

// ---------------------------------------------------------------------------

Instrument::Instrument(Options options) : s_(std::make_unique<State>()) {
  CheckType(options.type);
  s_->opt = options;
  s_->memory.type = options.type;
  s_->memory.file = options.memoryFile;
  s_->memory.busyTime = options.busyTime;
  s_->bytes.Seed(options.challengeSeed);
  s_->bytes.LoadFirmware(options.firmware ? *options.firmware : LoadSettings());
  if (options.identification) s_->memory.identifications[options.type] = *options.identification;
  // Loading comes last, when the type and the file name are in place.
  s_->memory.LoadFile();
}

// Defaulted here and not in the header, because unique_ptr can only delete State where its
// definition is complete.
Instrument::~Instrument() = default;

// The live type is the one in memory; opt.type keeps the value given at construction.
int Instrument::Type() const {
  std::lock_guard lock(mutex_);
  return s_->memory.type;
}

// The check stands before the assignment, so if it throws, the current type and any open exchange
// stay as they were.
void Instrument::SetType(int type) {
  CheckType(type);
  std::lock_guard lock(mutex_);
  s_->memory.type = type;
  s_->Reset();
}

std::string Instrument::Identification() const {
  std::lock_guard lock(mutex_);
  return s_->memory.Id();
}

void Instrument::SetIdentification(const std::string& text) {
  std::lock_guard lock(mutex_);
  s_->memory.identifications[s_->memory.type] = text;
}

Geometry Instrument::GetGeometry() const {
  std::lock_guard lock(mutex_);
  return GeometryOf(s_->memory.type);
}

std::vector<uint8_t> Instrument::Memory(uint16_t address, size_t count) const {
  std::lock_guard lock(mutex_);
  return s_->memory.Memory(address, count);
}

void Instrument::SetMemory(uint16_t address, const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  auto& m = s_->memory.Mem();
  // Bytes that would run past the end of memory are dropped: 8 bytes written at MemorySize - 3
  // store only the first 3.
  size_t n = std::min(bytes.size(), MemorySize - address);
  std::copy_n(bytes.begin(), n, m.begin() + address);
}

std::vector<uint8_t> Instrument::Area() const {
  std::lock_guard lock(mutex_);
  Geometry g = GeometryOf(s_->memory.type);
  return s_->memory.Memory(g.areaAddress, g.areaLength);
}

void Instrument::SetArea(const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  Geometry g = GeometryOf(s_->memory.type);
  std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), g.areaLength), s_->memory.Mem().begin() + g.areaAddress);
}

std::vector<uint8_t> Instrument::Lines() const {
  std::lock_guard lock(mutex_);
  Geometry g = GeometryOf(s_->memory.type);
  return s_->memory.Memory(g.areaAddress + g.lineOffset, g.LinesLength());
}

void Instrument::SetLines(const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  Geometry g = GeometryOf(s_->memory.type);
  std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), g.LinesLength()),
              s_->memory.Mem().begin() + g.areaAddress + g.lineOffset);
}

std::string Instrument::Line(int k) const {
  std::lock_guard lock(mutex_);
  Geometry g = GeometryOf(s_->memory.type);
  if (k < 0 || k >= g.lineCount) throw std::out_of_range("line " + std::to_string(k) + " of a model with " +
                                                         std::to_string(g.lineCount) + " lines");
  auto slot = s_->memory.Memory(g.areaAddress + g.lineOffset + k * g.lineStride, g.lineStride - 1);
  auto end = std::find(slot.begin(), slot.end(), 0);
  return std::string(slot.begin(), end);
}

void Instrument::SetLine(int k, const std::string& text) {
  std::lock_guard lock(mutex_);
  Geometry g = GeometryOf(s_->memory.type);
  if (k < 0 || k >= g.lineCount) throw std::out_of_range("line " + std::to_string(k) + " of a model with " +
                                                         std::to_string(g.lineCount) + " lines");
  auto at = s_->memory.Mem().begin() + g.areaAddress + g.lineOffset + k * g.lineStride;
  // Clearing the whole slot first removes the tail of a longer old text, and copying at most
  // stride - 1 bytes keeps the last byte zero as the terminator.
  std::fill_n(at, g.lineStride, 0);
  std::copy_n(text.begin(), std::min<size_t>(text.size(), g.lineStride - 1), at);
}

uint32_t Instrument::StoredWrites() const {
  std::lock_guard lock(mutex_);
  return s_->memory.stored;
}

bool Instrument::Busy() const {
  std::lock_guard lock(mutex_);
  return s_->memory.Busy();
}

void Instrument::SetFirmware(const IniFile& ini) {
  std::lock_guard lock(mutex_);
  s_->bytes.LoadFirmware(ini);
}

void Instrument::SetBusyTime(std::chrono::milliseconds busy) {
  std::lock_guard lock(mutex_);
  s_->memory.busyTime = busy;
}

void Instrument::SetFaults(const Faults& faults) {
  std::lock_guard lock(mutex_);
  s_->gate.Set(faults);
}

void Instrument::ClearFaults() { SetFaults(Faults{}); }

Faults Instrument::GetFaults() const {
  std::lock_guard lock(mutex_);
  return s_->gate.faults;
}

std::vector<TraceEntry> Instrument::Trace() const {
  std::lock_guard lock(mutex_);
  return s_->trace.entries;
}

void Instrument::ClearTrace() {
  std::lock_guard lock(mutex_);
  s_->trace.entries.clear();
}

// The sink must not call back into this object, since entries are recorded with mutex_ held.
void Instrument::SetTraceSink(std::function<void(const TraceEntry&)> sink) {
  std::lock_guard lock(mutex_);
  s_->trace.sink = std::move(sink);
}

// Holds no lock itself: Input, Sent and LinkReset each take it in turn, so another thread may get
// in between two bytes. A cut drops the input not yet consumed and resets the units, as a new
// connection would.
std::vector<uint8_t> Instrument::Feed(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> all;
  for (uint8_t b : bytes) {
    Answer a = Input(b);
    Sent(a.bytes.data(), a.bytes.size());
    all.insert(all.end(), a.bytes.begin(), a.bytes.end());
    if (a.cut) {
      LinkReset();
      break;
    }
  }
  return all;
}

std::vector<uint8_t> Instrument::Feed(std::initializer_list<uint8_t> bytes) {
  return Feed(std::span<const uint8_t>(bytes.begin(), bytes.size()));
}

std::vector<uint8_t> Instrument::Feed(const std::string& bytes) {
  return Feed(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::vector<Report> Instrument::HidConnect() {
  Answer a = Connected();
  for (const auto& r : a.reports) SentReport(r);
  return a.reports;
}

std::vector<Report> Instrument::FeedReport(const Report& report) {
  Answer a = InputReport(report);
  for (const auto& r : a.reports) SentReport(r);
  return a.reports;
}

// Reading clears the flag, so several cuts since the last call are reported as one.
bool Instrument::TakeCut() {
  std::lock_guard lock(mutex_);
  return std::exchange(s_->gate.cutTaken, false);
}

// Answer bytes that came before a cut are kept: with cutAfterBytes = 3 just set, the 7-byte answer
// to 'I' comes back as 3 bytes with cut true.
Instrument::Answer Instrument::Input(uint8_t byte) {
  std::lock_guard lock(mutex_);
  // Must be false before the model runs: Emit drops every answer while it is set, so a cut from
  // the previous input would mute this one.
  s_->gate.cutNow = false;
  Answer a;
  a.bytes = s_->InputByte(byte);
  a.cut = s_->gate.cutNow;
  if (a.cut) s_->gate.cutTaken = true;
  return a;
}

Instrument::Answer Instrument::InputReport(const Report& r) {
  std::lock_guard lock(mutex_);
  s_->gate.cutNow = false;
  Answer a;
  a.reports = s_->InputReport(r);
  a.cut = s_->gate.cutNow;
  if (a.cut) s_->gate.cutTaken = true;
  return a;
}

// A cut can strike the idle report itself, so the link may have to close before the PC has sent
// anything.
Instrument::Answer Instrument::Connected() {
  std::lock_guard lock(mutex_);
  s_->gate.cutNow = false;
  Answer a;
  a.reports = s_->HidConnected();
  a.cut = s_->gate.cutNow;
  if (a.cut) s_->gate.cutTaken = true;
  return a;
}

void Instrument::Sent(const uint8_t* bytes, size_t n) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < n; ++i) s_->trace.Record(false, false, {bytes[i]});
  // Restarts the pause clock, so time spent holding back a late answer is not taken for a pause by
  // the PC.
  s_->lastActivity = Clock::now();
}

void Instrument::SentReport(const Report& report) {
  std::lock_guard lock(mutex_);
  s_->trace.Record(false, true, std::vector<uint8_t>(report.begin(), report.end()));
  s_->lastActivity = Clock::now();
}

void Instrument::LinkReset() {
  std::lock_guard lock(mutex_);
  s_->Reset();
}

std::chrono::milliseconds Instrument::HidReadLimit() const {
  std::lock_guard lock(mutex_);
  return s_->opt.hidReadLimit;
}

std::chrono::milliseconds Instrument::Late() const {
  std::lock_guard lock(mutex_);
  return s_->gate.faults.late;
}

std::chrono::milliseconds Instrument::Gap() const {
  std::lock_guard lock(mutex_);
  return s_->gate.faults.gap;
}

}  // namespace sim
