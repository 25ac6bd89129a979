#include "NamedModel.h"

#include <algorithm>

namespace sim {

namespace {

constexpr uint16_t MaxFrameLength = 4096;  // longer write frames are refused at once
constexpr size_t MaxNameLength = 64;

const char* ReadName(int type) { return type == 9 ? "READ_001" : "READ_012"; }
const char* WriteName(int type) { return type == 9 ? "WRITE_001" : "WRITE_012"; }
constexpr const char* SaveName = "WRITE";

}  // namespace

std::optional<std::vector<uint8_t>> NamedModel::Answer(const std::string& command, bool& frameFollows) {
  frameFollows = false;
  auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  if (command == VersionName) return text(memory.Id());
  if (!NamedTransfers(memory.type)) return std::nullopt;
  if (command == ReadName(memory.type)) {
    Geometry g = GeometryOf(memory.type);
    return memory.Memory(g.areaAddress, g.areaLength);
  }
  if (command == WriteName(memory.type)) {
    staged.reset();
    frameFollows = true;
    return text("ACK");
  }
  if (command == SaveName) {
    if (gate.faults.saveAnswer) {
      staged.reset();
      return text(*gate.faults.saveAnswer);
    }
    if (!staged) return text("NAK");
    Geometry g = GeometryOf(memory.type);
    std::copy(staged->begin(), staged->end(), memory.Mem().begin() + g.areaAddress);
    staged.reset();
    memory.Store();
    return text("ACK");
  }
  return std::nullopt;
}

// A named reply as it goes out, falsified if asked for.
//   byte link: @0 2 L (data bytes), high byte first; @2 L data; @2+L 8 closing bytes
//   HID:       @0 2 L = data bytes + 1, high byte first; @2 data; one 0x00;
//              8 closing bytes (the program offers L - 1 bytes: the data)
//   closing bytes: sum of the L bytes, 32 bits, low byte first; four 0x00
std::vector<uint8_t> NamedModel::Framed(std::vector<uint8_t> payload, bool hid) {
  if (FaultGate::Matches(gate.faults.wrongAt, Step::NamedReply))
    for (auto& b : payload) FaultGate::Falsify(b);
  if (hid) payload.push_back(0x00);
  uint16_t L = static_cast<uint16_t>(payload.size());
  std::vector<uint8_t> s;
  s.reserve(L + 10u);
  s.push_back(static_cast<uint8_t>(L >> 8));
  s.push_back(static_cast<uint8_t>(L & 0xFF));
  s.insert(s.end(), payload.begin(), payload.end());
  uint32_t sum = Sum32(payload.data(), payload.size());
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<uint8_t>(sum >> (8 * i)));
  s.insert(s.end(), 4, 0x00);
  return s;
}

// One byte of a write frame (byte link) or of a write report (HID):
//   @0 2 L, high byte first; @2 L image bytes; @2+L 4 their 32-bit sum, low
//   byte first; @6+L 4 zeros.
// Returns true when the frame is complete (or refused).
bool NamedModel::FrameByte(uint8_t b) {
  frame.push_back(b);
  if (frame.size() < 2) return false;
  size_t L = (frame[0] << 8) | frame[1];
  if (L > MaxFrameLength) {  // no image is that long: refused at once
    frame.clear();
    return true;
  }
  if (frame.size() < L + 10) return false;
  Geometry g = GeometryOf(memory.type);
  uint32_t sum = frame[2 + L] | frame[3 + L] << 8 | frame[4 + L] << 16 | static_cast<uint32_t>(frame[5 + L]) << 24;
  bool zeros = std::all_of(frame.begin() + 6 + L, frame.begin() + 10 + L, [](uint8_t z) { return z == 0; });
  if (L == g.areaLength && sum == Sum32(frame.data() + 2, L) && zeros)
    staged = std::vector<uint8_t>(frame.begin() + 2, frame.begin() + 2 + L);
  frame.clear();
  return true;
}

void NamedModel::Input(uint8_t b, std::vector<uint8_t>& out) {
  if (phase == Phase::Frame) {
    if (FrameByte(b)) phase = Phase::Idle;
    return;
  }
  if (b != 0x00) {
    phase = Phase::Name;
    if (name.size() >= MaxNameLength) nameTooLong = true;
    else name.push_back(static_cast<char>(b));
    return;
  }
  std::string command = name;
  bool tooLong = nameTooLong;
  EndExchange();
  if (command.empty() || tooLong) return;
  bool frameFollows = false;
  auto answer = Answer(command, frameFollows);
  if (!answer) return;
  if (command == VersionName) {  // the identification goes out as plain text
    gate.Emit(out, Step::Identification, std::move(*answer));
    return;
  }
  gate.Emit(out, Step::NamedReply, Framed(std::move(*answer), false));
  if (frameFollows) phase = Phase::Frame;
}
}  // namespace sim
