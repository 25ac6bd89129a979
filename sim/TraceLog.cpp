/*
 * Stamps each transfer with the steady clock, offers it to the sink and keeps it in entries.
 * RenderTrace joins a whole trace into one line without times; FormatTraceLine gives one entry
 * with its time since start.
 */
#include "TraceLog.h"

#include <cstdio>
#include <optional>
#include <utility>

namespace sim {

using Clock = std::chrono::steady_clock;

std::string RenderTrace(const std::vector<TraceEntry>& trace) {
  std::string out;
  std::optional<bool> direction;
  char hex[4];
  for (const auto& e : trace) {
    // An empty optional differs from both bools, so the first entry gets a mark too.
    if (direction != e.toInstrument) {
      if (!out.empty()) out += ' ';
      out += e.toInstrument ? "->" : "<-";
      direction = e.toInstrument;
    }
    size_t n = e.bytes.size();
    // A report 00 07 00 00 shows as R[00 07], one of zeros alone as R[].
    if (e.report)
      while (n > 0 && e.bytes[n - 1] == 0) --n;
    out += e.report ? " R[" : " ";
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(hex, sizeof hex, i + 1 < n ? "%02X " : "%02X", e.bytes[i]);
      out += hex;
    }
    if (e.report) out += ']';
  }
  return out;
}

std::string FormatTraceLine(const TraceEntry& entry, Clock::time_point start) {
  char head[48];
  double ms = std::chrono::duration<double, std::milli>(entry.when - start).count();
  std::snprintf(head, sizeof head, "+%10.3f ms %s", ms, entry.toInstrument ? "->" : "<-");
  std::string line = head;
  line += entry.report ? " R" : "";
  char hex[4];
  for (uint8_t b : entry.bytes) {
    std::snprintf(hex, sizeof hex, " %02X", b);
    line += hex;
  }
  return line;
}

void TraceLog::Record(bool toInstrument, bool report, std::vector<uint8_t> bytes) {
  TraceEntry e{Clock::now(), toInstrument, report, std::move(bytes)};
  // The sink comes first because the next line moves e away.
  if (sink) sink(e);
  entries.push_back(std::move(e));
}

}  // namespace sim
