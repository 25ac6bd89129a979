// A simulated gas analyser of any of the ten models, seen from the instrument's
// side of every exchange: it answers the version command, the address block
// 'I', memory accesses through 'M' (with the handshake of types 1 to 5), the
// ready probe, the type 8 save, the named transfers of types 9 and 10, and the
// HID report framing. It is the peer of the protocol and worker tests and the
// instrument of the demo.
//
// Use in-process (no link):
//
//   sim::Instrument inst(sim::Options{.type = 6});
//   auto answer = inst.Feed({'I'});               // 'I' and the 6 address block bytes
//   inst.SetLine(0, "Kalmitron Service");         // what the program will read
//   ... program writes ...
//   EXPECT_EQ(inst.Line(0), "New line");          // what the program wrote
//   EXPECT_EQ(sim::RenderTrace(inst.Trace()), "-> 49 <- 49 00 04 ...");
//
// Served on a link (see Link.h) the same object answers a real program. Every
// public member may be called from any thread at any time; one lock guards
// the whole model.
//
// The model's units, each reading only those before it: Models (the table
// of the ten models), TraceLog, Faults (and the gate every answer passes),
// Memories (what the instrument holds), ByteModel (types 1 to 8), NamedModel
// (types 9 and 10), HidFraming (the reports around the named transfers).
// This class puts them together behind one lock.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "Faults.h"
#include "Firmware.h"
#include "IniFile.h"
#include "Models.h"
#include "TraceLog.h"

namespace sim {

struct Options {
  int type = 6;  // 1 to 10
  // [Firmware] settings (handshake tables, type 8 save confirmation byte).
  // None: the program's settings file (LINEWRIGHT_CONFIG ...) is read once at
  // construction. A missing setting makes the model refuse what needs it.
  std::optional<IniFile> firmware;
  std::chrono::milliseconds busyTime{300};   // the ready probe answers 0x00 this long after a store
  std::optional<std::string> identification;  // answer to the version command, sent as given
  uint32_t challengeSeed = 0x5EED;           // seeds the challenge bytes of the handshake
  // Input that stops for this long in the middle of an exchange ends it (the
  // firmware's receive timeout); the next byte starts a new command. 0 = never.
  std::chrono::milliseconds exchangeTimeout{400};
  // HID: the read limit the virtual device names to the bridge in its info
  // message (read_limit_ms), so that a test's silent instrument costs it
  // this long per read; 0 = none named, the bridge's own 2 s.
  std::chrono::milliseconds hidReadLimit{0};
  // Load the memory area from this file at start (when it exists) and save it
  // after every stored write: the instrument keeps its memory over restarts.
  std::string memoryFile;
};

class Instrument {
 public:
  // Raises ESettingError when a [Firmware] setting is malformed.
  explicit Instrument(Options options = {});
  ~Instrument();
  Instrument(const Instrument&) = delete;
  Instrument& operator=(const Instrument&) = delete;

  // --- identity -------------------------------------------------------------
  int Type() const;
  // Swap the instrument for one of another type, keeping the link. Each type
  // keeps its own memory, so swapping back brings the first one's lines back.
  void SetType(int type);
  std::string Identification() const;
  void SetIdentification(const std::string& text);  // for the current type
  Geometry GetGeometry() const;                     // of the current type

  // --- memory (current type) -----------------------------------------------
  std::vector<uint8_t> Memory(uint16_t address, size_t count) const;
  void SetMemory(uint16_t address, const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> Area() const;                  // the whole area of GetGeometry()
  void SetArea(const std::vector<uint8_t>& bytes);    // from its start, at most the area
  std::vector<uint8_t> Lines() const;                 // the line slots (LinesLength bytes)
  void SetLines(const std::vector<uint8_t>& bytes);
  // Line k: its slot up to the first NUL (at most stride - 1 bytes), stored form.
  std::string Line(int k) const;
  // Writes the text (cut to stride - 1), a NUL, and zeros to the end of the slot.
  void SetLine(int k, const std::string& text);
  uint32_t StoredWrites() const;  // writes stored since construction (all types)
  bool Busy() const;              // the ready probe would answer 0x00 now

  // --- firmware -------------------------------------------------------------
  void SetFirmware(const IniFile& ini);  // raises ESettingError like the constructor
  void SetBusyTime(std::chrono::milliseconds busy);

  // --- faults ---------------------------------------------------------------
  void SetFaults(const Faults& faults);  // replaces all faults, restarts their counters
  void ClearFaults();
  Faults GetFaults() const;

  // --- trace ----------------------------------------------------------------
  std::vector<TraceEntry> Trace() const;
  void ClearTrace();
  // Also hands every entry to this function as it is recorded (--trace); empty = none.
  void SetTraceSink(std::function<void(const TraceEntry&)> sink);

  // --- driving the model in-process ------------------------------------------
  // Hands the PC's bytes to the instrument one by one and returns every answer
  // byte (faults applied, timing faults ignored). Both directions are traced.
  std::vector<uint8_t> Feed(std::span<const uint8_t> bytes);
  std::vector<uint8_t> Feed(std::initializer_list<uint8_t> bytes);
  std::vector<uint8_t> Feed(const std::string& bytes);
  // HID: a new connection (returns the idle report) and one output report from
  // the PC (returns the instrument's input reports).
  std::vector<Report> HidConnect();
  std::vector<Report> FeedReport(const Report& report);
  // True once a cut fault has fired since the last call (in-process use).
  bool TakeCut();

  // --- for the links (Link.h) ---------------------------------------------
  struct Answer {
    std::vector<uint8_t> bytes;   // byte links
    std::vector<Report> reports;  // HID
    bool cut = false;             // cut the link after sending these
  };
  Answer Input(uint8_t byte);            // one byte from the PC; traced
  Answer InputReport(const Report& r);   // one report from the PC; traced
  Answer Connected();                    // a new HID connection
  // Bytes or a report about to go out, traced before the link writes them:
  // a program that has read them finds them in the trace already.
  void Sent(const uint8_t* bytes, size_t n);
  void SentReport(const Report& report);
  void LinkReset();                      // a new byte-link connection: any exchange ends
  std::chrono::milliseconds Late() const;
  std::chrono::milliseconds Gap() const;
  std::chrono::milliseconds HidReadLimit() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
  mutable std::mutex mutex_;
};

}  // namespace sim
