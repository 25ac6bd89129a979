// The named transfers of types 9 and 10, from the instrument's side: command
// names ("V", "READ_001", "WRITE_012", "WRITE"), the replies they get, framed
// with their length and sum, and the write frame that carries an image to be
// saved. Over a byte link the names and frames come byte by byte (Input);
// over HID the report framing hands them in (Answer, FrameByte).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Faults.h"
#include "Memories.h"

namespace sim {

constexpr const char* VersionName = "V";  // the version command by name: the identification as plain text

class NamedModel {
 public:
  NamedModel(Memories& memory, FaultGate& gate) : memory(memory), gate(gate) {}

  // One byte from the PC on a byte link; the answer goes to out through the gate.
  void Input(uint8_t b, std::vector<uint8_t>& out);

  // The data that answers a command name; nullopt = no answer. `frameFollows`
  // tells a write frame to come.
  std::optional<std::vector<uint8_t>> Answer(const std::string& command, bool& frameFollows);
  // A named reply as it goes out (byte link or HID), falsified if asked for.
  std::vector<uint8_t> Framed(std::vector<uint8_t> payload, bool hid);
  // One byte of a write frame; true when the frame is complete (or refused).
  bool FrameByte(uint8_t b);

  bool InExchange() const { return phase != Phase::Idle || hidCollecting; }
  void EndExchange() {
    phase = Phase::Idle;
    name.clear();
    nameTooLong = false;
    frame.clear();
    hidCollecting = false;
  }
  // A new connection or another type: the image awaiting "WRITE" goes too.
  void Reset() {
    EndExchange();
    staged.reset();
  }

  std::vector<uint8_t> frame;  // the write frame being collected (byte link or HID)
  bool hidCollecting = false;  // HID: write reports are coming

 private:
  // Where an exchange on a byte link stands.
  enum class Phase {
    Idle,   // awaiting a command
    Name,   // the characters of a command name
    Frame,  // the bytes of a write frame
  };

  Memories& memory;
  FaultGate& gate;
  Phase phase = Phase::Idle;
  std::string name;
  bool nameTooLong = false;
  std::optional<std::vector<uint8_t>> staged;  // a checked image awaiting "WRITE"
};

}  // namespace sim
