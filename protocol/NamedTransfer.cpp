#include "NamedTransfer.h"

#include <algorithm>

#include "Bridge.h"
#include "Commands.h"
#include "LinkState.h"
#include "Transport.h"

int32_t NamedTransferOverHid(uint8_t* buffer, int32_t capacity, const std::string& name) {
  // The request report frames the name; the reply stays in HidReply.
  HidCommand(name);
  return ReadBytes(buffer, std::max(capacity, 0));
}

int32_t NamedTransferOverLink(uint8_t* buffer, int32_t capacity, const std::string& name) {
  capacity = std::max(capacity, 0);
  SendText(name + NameTerminator);

  // @0, 2 bytes: the length word as the instrument sends it.
  uint8_t word[2];
  uint32_t length = 0;
  if (ReceiveCount(word, 2) == 2)
    length = WordOrder(static_cast<uint16_t>(word[0] | (word[1] << 8)));

  if (length == NamedLengthOpen) {
    // No length: the data run up to and including the zero byte; no trailer.
    return static_cast<int32_t>(ReceiveUntil(buffer, static_cast<uint32_t>(capacity), NamedDataEnd));
  }
  length = std::min(length, static_cast<uint32_t>(capacity));

  // @2, L bytes: the data.
  const uint32_t count = length ? ReceiveCount(buffer, length) : 0;
  if (count == length) {
    // @2+L, 8 bytes: the trailer, not looked at. A block that stopped short has none.
    uint8_t trailer[NamedTrailerLength];
    ReceiveCount(trailer, NamedTrailerLength);
  }
  return static_cast<int32_t>(count);
}
