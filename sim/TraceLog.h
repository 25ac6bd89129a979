// The simulator's traffic trace: every byte (byte links) or report (HID) that
// crossed, as the instrument saw it, kept for the tests and handed to a sink
// as it is recorded (linewright-sim --trace).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

// One byte (byte links) or one report (HID) that crossed, as the instrument saw it.
struct TraceEntry {
  std::chrono::steady_clock::time_point when;
  bool toInstrument = false;  // true: PC to instrument (rendered "->"), false: instrument to PC ("<-")
  bool report = false;        // a 64-byte HID report
  std::vector<uint8_t> bytes;
};
// "-> 4D <- 4D 17 -> A0": hex bytes, a direction mark at every change of
// direction. Reports appear as "R[00 07 57 52 49 54 45]" with their trailing
// zero bytes dropped.
std::string RenderTrace(const std::vector<TraceEntry>& trace);
// One line per entry for --trace: "+12.345 ms -> 4D" (time since the first entry).
std::string FormatTraceLine(const TraceEntry& entry, std::chrono::steady_clock::time_point start);

// The entries recorded so far and the sink that sees each one as it comes.
struct TraceLog {
  std::vector<TraceEntry> entries;
  std::function<void(const TraceEntry&)> sink;  // empty: none

  void Record(bool toInstrument, bool report, std::vector<uint8_t> bytes);
};

}  // namespace sim
