// The HID report framing of the instrument: the idle report that names it,
// request reports carrying a command name, the data reports that carry a
// named reply (each acknowledged before the next), and write reports that
// carry a write frame. What the names mean is the named model's.
#pragma once

#include <cstddef>
#include <vector>

#include "Faults.h"
#include "Memories.h"
#include "Models.h"
#include "NamedModel.h"

namespace sim {

class HidFraming {
 public:
  HidFraming(Memories& memory, FaultGate& gate, NamedModel& named) : memory(memory), gate(gate), named(named) {}

  // A new connection: the idle report, through the gate.
  std::vector<Report> Connected();
  // One output report of the PC; the instrument's input reports go to out.
  void Input(const Report& r, std::vector<Report>& out);
  // Any reply still being sent is dropped.
  void Reset() {
    stream.clear();
    streamReports = nextReport = 0;
  }

 private:
  Report IdleReport() const;
  Report DataReport(size_t k) const;

  Memories& memory;
  FaultGate& gate;
  NamedModel& named;
  std::vector<uint8_t> stream;  // the reply stream being sent
  size_t streamReports = 0, nextReport = 0;
};

}  // namespace sim
