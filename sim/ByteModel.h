// The byte-command protocol of types 1 to 8, from the instrument's side: the
// version command, the address block 'I', memory accesses through 'M' with
// their checksums (and the challenge handshake of types 1 to 5), the ready
// probe, and the type 8 save that stores what was written.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "Faults.h"
#include "Firmware.h"
#include "IniFile.h"
#include "Memories.h"

namespace sim {

class ByteModel {
 public:
  ByteModel(Memories& memory, FaultGate& gate) : memory(memory), gate(gate) {}

  // The [Firmware] settings: the handshake tables and the type 8 save
  // confirmation byte. Raises ESettingError when one is malformed; a missing
  // one makes the model refuse what needs it.
  void LoadFirmware(const IniFile& ini);
  void Seed(uint32_t challengeSeed) { random.seed(challengeSeed); }

  // One byte from the PC; the answer bytes go to out through the gate.
  void Input(uint8_t b, std::vector<uint8_t>& out);
  bool InExchange() const { return phase != Phase::Idle; }
  void EndExchange() { phase = Phase::Idle; }
  // A new connection or another type: the exchange and the unsaved type 8 data go.
  void Reset() {
    EndExchange();
    pending.clear();
  }

 private:
  // Where an exchange stands.
  enum class Phase {
    Idle,        // awaiting a command
    AfterV,      // 'V' came: 0x00 completes the version command
    Answer1,     // handshake: awaiting the first answer to the challenge
    Answer2,     // handshake: awaiting the second answer
    AddressHigh,
    AddressLow,
    Length,
    Letter,      // types 1 to 7: the access letter
    DataLetter,  // type 8: 'X' or 'x'
    WriteSum,    // types 1 to 7 write: the PC's checksum
    ReadGo,      // types 1 to 7 read: the go-byte 'U'
    WriteData,   // the data bytes of a write
    SaveConfirm, // type 8: the confirmation byte after 'S'
    Ignore,      // an access was refused: everything is ignored until the input pauses
  };

  void Command(uint8_t b, std::vector<uint8_t>& out);
  void Refuse() { phase = Phase::Ignore; }
  bool WriteAllowed() const;
  bool ReadAllowed() const;
  void WriteComplete(std::vector<uint8_t>& out);

  Memories& memory;
  FaultGate& gate;
  std::optional<AnswerTable> answer1, answer2;
  std::optional<uint8_t> confirm;
  std::mt19937 random;

  Phase phase = Phase::Idle;
  uint16_t address = 0;
  uint8_t length = 0;
  uint8_t letter = 0;
  uint8_t challenge = 0;
  uint8_t pcSum = 0;
  std::vector<uint8_t> data;
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> pending;  // type 8: written, not yet saved
};

}  // namespace sim
