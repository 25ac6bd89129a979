// The stream form of the virtual devices (NAME.tcp), the same on every
// platform: the two-byte length before each message, and the waits that keep
// a device that stops halfway through a message from holding the caller.
// The platform files supply the socket calls.
#include <algorithm>
#include <chrono>

#include "../BridgeState.h"
#include "VirtualChannel.h"

namespace {

StreamChannel::Clock::time_point StreamDeadline(int milliseconds) {
  return StreamChannel::Clock::now() + std::chrono::milliseconds(milliseconds);
}

// The two-byte length that precedes a message on the stream, low byte first.
void PutMessageLength(uint8_t* header, size_t length) {
  header[0] = static_cast<uint8_t>(length & 0xFF);
  header[1] = static_cast<uint8_t>(length >> 8);
}
size_t MessageLength(const uint8_t* header) { return header[0] | size_t{header[1]} << 8; }

}  // namespace

ReadResult StreamChannel::Receive(std::vector<uint8_t>& message, int timeoutMs) {
  const int ready = WaitReadable(StreamDeadline(timeoutMs));
  if (ready == 0) return ReadResult::Timeout;
  if (ready < 0) return ReadResult::Failed;
  const Clock::time_point deadline = StreamDeadline(ReadLimitMs);
  uint8_t header[2];
  if (!ReceiveAll(header, sizeof header, deadline)) return ReadResult::Failed;
  message.resize(MessageLength(header));
  return ReceiveAll(message.data(), message.size(), deadline) ? ReadResult::Report : ReadResult::Failed;
}

bool StreamChannel::Send(const uint8_t* data, size_t length, int timeoutMs) {
  if (length > MaxVirtualMessage) return false;
  std::vector<uint8_t> framed(2 + length);
  PutMessageLength(framed.data(), length);
  std::copy_n(data, length, framed.begin() + 2);
  const Clock::time_point deadline = StreamDeadline(timeoutMs);
  for (size_t sent = 0; sent < framed.size();) {
    const std::ptrdiff_t n = SendSome(framed.data() + sent, framed.size() - sent, deadline);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool StreamChannel::ReceiveAll(uint8_t* data, size_t length, Clock::time_point deadline) {
  while (length > 0) {
    const std::ptrdiff_t n = ReceiveSome(data, length, deadline);
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}
