#include "ByteProtocol.h"

#include <chrono>
#include <optional>

#include "Checksum.h"
#include "Commands.h"
#include "Firmware.h"
#include "LinkState.h"
#include "Transport.h"

namespace {

// No memory primitive may talk to a type that speaks named transfers on its byte link.
bool Refused() { return (InstrumentTypeMask & NamedOnlyTypeBits) != 0; }

// One answer byte that must have a given value.
bool ReceiveExpected(uint8_t expected) { return ReceiveByte() && ReceivedByte == expected; }

// Both handshake tables, or nullopt (with a level 1 line naming the key)
// when one is missing from the settings. A malformed one raises ESettingError.
struct Handshake {
  AnswerTable first, second;
};
std::optional<Handshake> LoadHandshake() {
  auto first = HandshakeTable(HandshakeAnswer1Key);
  auto second = HandshakeTable(HandshakeAnswer2Key);
  if (first && second) return Handshake{*first, *second};
  Log(1, "setting [%s] %s is missing: the memory access handshake cannot be answered", FirmwareSection,
      first ? HandshakeAnswer2Key : HandshakeAnswer1Key);
  return std::nullopt;
}

// The data bytes of a block, each one on its own, as the instruments take them.
void SendEach(const uint8_t* data, uint8_t n) {
  for (uint8_t i = 0; i < n; ++i) SendByte(data[i]);
}

}  // namespace

ByteFamily FamilyOf(uint16_t typeMask) {
  if (typeMask & (0x20 | 0x40)) return ByteFamily::Plain;  // types 6, 7
  if (typeMask & 0x80) return ByteFamily::DataPhase;       // type 8
  return ByteFamily::Handshake;                            // types 1 to 5
}

bool ReadCommand(uint8_t* buffer, uint16_t n, uint8_t letter) {
  if (Refused() || n > 255) return false;
  SendByte(letter);
  // The byte that answers the letter; its value is the caller's business.
  if (!ReceiveByte()) return false;
  return ReceiveCount(buffer, n) == n;
}

bool AccessPreamble(uint8_t letter, uint8_t n, uint16_t address) {
  const ByteFamily family = FamilyOf(InstrumentTypeMask);
  // The answer tables are read before the first byte goes out, so a missing
  // setting never leaves the instrument in the middle of a handshake.
  std::optional<Handshake> hs;
  if (family == ByteFamily::Handshake && !(hs = LoadHandshake())) return false;

  SendByte(CmdAccess);
  if (family == ByteFamily::Handshake) {
    // -> 'M'; <- 'M'; <- challenge c; -> answer1[c]; <- any; -> answer2[c]
    if (!ReceiveExpected(AnsAccess)) return false;
    if (!ReceiveByte()) return false;
    const uint8_t challenge = ReceivedByte;
    SendByte(hs->first[challenge]);
    if (!ReceiveByte()) return false;
    SendByte(hs->second[challenge]);
  } else {
    // -> 'M'; <- any
    if (!ReceiveByte()) return false;
  }
  // -> address high, address low, n [, letter]   (type 8 sends no letter)
  SendByte(static_cast<uint8_t>(address >> 8));
  SendByte(static_cast<uint8_t>(address & 0xFF));
  SendByte(n);
  if (family != ByteFamily::DataPhase) SendByte(letter);
  return true;
}

bool CheckedWrite(uint8_t letter, uint8_t n, const uint8_t* data, uint16_t address) {
  if (Refused()) return false;
  if (LinkInputCount() != 0) PurgeLink();
  if (!AccessPreamble(letter, n, address)) return false;
  const uint8_t sum = ByteSum(data, n);

  if (FamilyOf(InstrumentTypeMask) == ByteFamily::DataPhase) {
    // -> 'X'; <- 'X'; -> n data bytes; <- sum (the instrument's own)
    SendByte(CmdDataWrite);
    if (!ReceiveExpected(AnsDataWrite)) return false;
    if (n == 0) return false;
    SendEach(data, n);
    if (ReceiveExpected(sum)) return true;
    Log(1, "Datenfehler Checksumme!");
    return false;
  }
  // -> sum; <- the letter; -> n data bytes; <- any
  SendByte(sum);
  if (!ReceiveExpected(letter)) return false;
  if (n == 0) return false;
  SendEach(data, n);
  return ReceiveByte();
}

bool CheckedRead(uint8_t letter, uint8_t n, uint8_t* buffer, uint16_t address) {
  if (n == 0) return true;
  if (Refused()) return false;
  if (!AccessPreamble(letter, n, address)) return false;

  if (FamilyOf(InstrumentTypeMask) == ByteFamily::DataPhase) {
    // -> 'x'; <- any; <- n data bytes (no checksum)
    return ReadCommand(buffer, n, CmdDataRead);
  }
  // -> 'U'; <- data[0] (the answer to the go-byte); <- data[1..n-1]; <- sum
  if (!ReadCommand(buffer + 1, static_cast<uint16_t>(n - 1), CmdGo)) return false;
  buffer[0] = ReceivedByte;
  if (!ReceiveByte()) return false;
  return ByteSum(buffer, n) == ReceivedByte;
}

bool WaitReady() {
  using Clock = std::chrono::steady_clock;  // monotonic: no wrap to mind
  ReceivedByte = 0;
  const auto start = Clock::now();
  for (;;) {
    // -> 0x00; <- up to two bytes, the last one counts
    PurgeLink();
    SendByte(CmdProbe);
    if (ReceiveByte()) ReceiveByte();
    if (ReceivedByte == AnsReady) break;
    if (Clock::now() - start > std::chrono::milliseconds(ReadyProbeMs)) break;
  }
  return ReceivedByte == AnsReady;
}
