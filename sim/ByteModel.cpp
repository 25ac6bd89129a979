#include "ByteModel.h"

#include <algorithm>

namespace sim {

namespace {

// What the instrument receives.
constexpr uint8_t CmdVersion = 'V';       // 'V' 0x00: send the identification
constexpr uint8_t CmdAddressBlock = 'I';  // send 'I' and the 6 address block bytes
constexpr uint8_t CmdAccess = 'M';        // open a memory access
constexpr uint8_t CmdSave = 'S';          // type 8: store the written data
constexpr uint8_t LetterWrite = 'U';      // access letter of a write; also the go-byte of a read
constexpr uint8_t LetterRead = 'u';       // access letter of a read
constexpr uint8_t Type8Write = 'X';       // type 8: data phase of a write
constexpr uint8_t Type8Read = 'x';        // type 8: data phase of a read
constexpr uint8_t ReadyProbe = 0x00;      // the ready probe (and the end of a command name)

// What the instrument answers.
constexpr uint8_t AnsBusy = 0x00;      // ready probe: still storing
constexpr uint8_t AnsReady = 0xFF;     // ready probe: ready
constexpr uint8_t AnsSaved = 't';      // type 8: data stored

bool Handshake(int type) { return type >= 1 && type <= 5; }

}  // namespace

void ByteModel::LoadFirmware(const IniFile& ini) {
  auto a1 = ReadAnswerTable(ini, HandshakeAnswer1Key);
  auto a2 = ReadAnswerTable(ini, HandshakeAnswer2Key);
  auto c = ReadSaveConfirmByte(ini);
  answer1 = a1;
  answer2 = a2;
  confirm = c;
}

// One byte of the byte-command protocol (types 1 to 8).
void ByteModel::Input(uint8_t b, std::vector<uint8_t>& out) {
  if (phase == Phase::Ignore) return;  // until the input pauses
  switch (phase) {
    case Phase::Idle:
      Command(b, out);
      break;
    case Phase::AfterV:
      phase = Phase::Idle;
      if (b == ReadyProbe) {
        std::string id = memory.Id();
        gate.Emit(out, Step::Identification, std::vector<uint8_t>(id.begin(), id.end()));
      } else {
        Command(b, out);
      }
      break;
    case Phase::Answer1:
      // Without the firmware's rule the answer cannot be checked: refused.
      if (!answer1 || (*answer1)[challenge] != b) return Refuse();
      // Answer: the first answer, echoed.
      gate.Emit(out, Step::HandshakeAck, {b});
      phase = Phase::Answer2;
      break;
    case Phase::Answer2:
      if (!answer2 || (*answer2)[challenge] != b) return Refuse();
      phase = Phase::AddressHigh;
      break;
    case Phase::AddressHigh:
      address = static_cast<uint16_t>(b << 8);
      phase = Phase::AddressLow;
      break;
    case Phase::AddressLow:
      address |= b;
      phase = Phase::Length;
      break;
    case Phase::Length:
      length = b;
      phase = memory.type == 8 ? Phase::DataLetter : Phase::Letter;
      break;
    case Phase::Letter:
      letter = b;
      if (b == LetterWrite && WriteAllowed()) {
        phase = Phase::WriteSum;
      } else if (b == LetterRead && ReadAllowed()) {
        phase = Phase::ReadGo;
      } else {
        Refuse();
      }
      break;
    case Phase::DataLetter:  // type 8
      if (b == Type8Write && WriteAllowed()) {
        gate.Emit(out, Step::LetterAck, {Type8Write});
        data.clear();
        phase = Phase::WriteData;
      } else if (b == Type8Read && ReadAllowed()) {
        gate.Emit(out, Step::LetterAck, {Type8Read});
        gate.Emit(out, Step::ReadData, memory.Memory(address, length));
        phase = Phase::Idle;
      } else {
        Refuse();
      }
      break;
    case Phase::WriteSum:
      pcSum = b;
      gate.Emit(out, Step::LetterAck, {letter});
      data.clear();
      phase = Phase::WriteData;
      break;
    case Phase::ReadGo: {
      if (b != LetterWrite) return Refuse();
      auto bytes = memory.Memory(address, length);
      uint8_t sum = static_cast<uint8_t>(Sum32(bytes.data(), bytes.size()));
      gate.Emit(out, Step::ReadData, std::move(bytes));
      gate.Emit(out, Step::ReadChecksum, {sum});
      phase = Phase::Idle;
      break;
    }
    case Phase::WriteData:
      data.push_back(b);
      if (data.size() < length) break;
      phase = Phase::Idle;
      WriteComplete(out);
      break;
    case Phase::SaveConfirm:
      if (!confirm || *confirm != b) return Refuse();
      for (const auto& [at, bytes] : pending) std::copy(bytes.begin(), bytes.end(), memory.Mem().begin() + at);
      pending.clear();
      memory.Store();
      gate.Emit(out, Step::SaveDone, {AnsSaved});
      phase = Phase::Idle;
      break;
    default:
      break;
  }
}

void ByteModel::Command(uint8_t b, std::vector<uint8_t>& out) {
  switch (b) {
    case ReadyProbe:
      gate.Emit(out, Step::Ready, {memory.Busy() ? AnsBusy : AnsReady});
      break;
    case CmdVersion:
      phase = Phase::AfterV;
      break;
    case CmdAddressBlock: {
      // Answer byte 'I', then the address block:
      //   @0 2  area address, low byte first
      //   @2 2  second area address, low byte first
      //   @4 1  area length
      //   @5 1  second area length
      Geometry g = GeometryOf(memory.type);
      gate.Emit(out, Step::AddressBlock,
           {CmdAddressBlock, static_cast<uint8_t>(g.areaAddress & 0xFF), static_cast<uint8_t>(g.areaAddress >> 8),
            static_cast<uint8_t>(g.secondAddress & 0xFF), static_cast<uint8_t>(g.secondAddress >> 8),
            static_cast<uint8_t>(g.areaLength), g.secondLength});
      break;
    }
    case CmdAccess:
      gate.Emit(out, Step::MAck, {CmdAccess});
      if (Handshake(memory.type)) {
        challenge = static_cast<uint8_t>(random() & 0xFF);
        gate.Emit(out, Step::Challenge, {challenge});
        phase = Phase::Answer1;
      } else {
        phase = Phase::AddressHigh;
      }
      break;
    case CmdSave:
      if (memory.type != 8) break;  // the others store with the write itself
      gate.Emit(out, Step::SaveAck, {CmdSave});
      phase = Phase::SaveConfirm;
      break;
    default:
      break;  // unknown commands are ignored
  }
}

// Writes go only into the memory area that holds the lines (and what lies
// around them); reads anywhere. A zero length is no access.
bool ByteModel::WriteAllowed() const {
  Geometry g = GeometryOf(memory.type);
  return length > 0 && address >= g.areaAddress && address + length <= g.areaAddress + g.areaLength;
}
bool ByteModel::ReadAllowed() const { return length > 0 && address + length <= MemorySize; }

void ByteModel::WriteComplete(std::vector<uint8_t>& out) {
  uint8_t sum = static_cast<uint8_t>(Sum32(data.data(), data.size()));
  if (memory.type == 8) {
    // Kept until the save command; the checksum goes back for the PC to compare.
    pending.emplace_back(address, data);
    gate.Emit(out, Step::WriteDone, {sum});
    return;
  }
  if (sum != pcSum) return;  // damaged on the way: not stored, no answer
  std::copy(data.begin(), data.end(), memory.Mem().begin() + address);
  memory.Store();
  gate.Emit(out, Step::WriteDone, {sum});
}

}  // namespace sim
