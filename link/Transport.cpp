#include "Transport.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "Bridge.h"
#include "ComPort.h"
#include "D2xx.h"
#include "LinkState.h"

uint8_t ReceivedByte = 0;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The timed receives look at the link this often.
constexpr milliseconds PollInterval{20};
// Every change of the waiting count that ReceiveCount sees moves its deadline out by this much.
constexpr milliseconds CountExtension{50};
// The most bytes that ReceiveUntil takes in one step.
constexpr int32_t ChunkSize = 250;

enum class LinkKind { None, Com, Adapter, Hid };

LinkKind Kind() {
  if (ActivePort < 0) return LinkKind::None;
  if (ActivePort >= 1) return SerialPort ? LinkKind::Com : LinkKind::None;
  return FtHandle ? LinkKind::Adapter : LinkKind::Hid;
}

milliseconds WaitTime() { return milliseconds(int64_t{ReplyTimeout} * TimeoutScale / 100); }

void Trace(bool out, const uint8_t* data, int32_t n) {
  if (TraceSink && n > 0) TraceSink(out, data, static_cast<size_t>(n));
}

// Bytes of HidReply that the transport offers: everything after the length word.
int32_t HidAvailable() { return HidReply.size() > 2 ? static_cast<int32_t>(HidReply.size() - 2) : 0; }

}  // namespace

int32_t LinkInputCount() {
  switch (Kind()) {
    case LinkKind::None:
      return 0;
    case LinkKind::Com:
      return SerialPort->InputCount();
    case LinkKind::Adapter: {
      d2xx::Dword waiting = 0;
      // An adapter that no longer answers (pulled out) ends the operation silently.
      if (d2xx::GetQueueStatus(FtHandle, &waiting) != d2xx::Ok) throw EAbort();
      return static_cast<int32_t>(std::min<d2xx::Dword>(waiting, INT32_MAX));
    }
    case LinkKind::Hid:
      return HidAvailable();
  }
  return 0;
}

int32_t SendText(const std::string& text) {
  if (Kind() == LinkKind::Hid) {
    HidCommand(text);
    return static_cast<int32_t>(text.size());
  }
  return SendBytes(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
}

int32_t SendBytes(const uint8_t* buffer, int32_t n) {
  if (n <= 0) return 0;
  int32_t sent = 0;
  switch (Kind()) {
    case LinkKind::None:
    case LinkKind::Hid:
      return 0;
    case LinkKind::Com:
      sent = SerialPort->Write(buffer, n);
      break;
    case LinkKind::Adapter: {
      d2xx::Dword done = 0;
      d2xx::Write(FtHandle, buffer, static_cast<d2xx::Dword>(n), &done);  // its status is not looked at
      sent = static_cast<int32_t>(std::min<d2xx::Dword>(done, static_cast<d2xx::Dword>(n)));
      break;
    }
  }
  Trace(true, buffer, sent);
  return sent;
}

int32_t ReadBytes(uint8_t* buffer, int32_t n) {
  if (n <= 0) return 0;
  int32_t got = 0;
  switch (Kind()) {
    case LinkKind::None:
      return 0;
    case LinkKind::Com:
      got = SerialPort->Read(buffer, n);
      break;
    case LinkKind::Adapter: {
      d2xx::Dword done = 0;
      d2xx::Read(FtHandle, buffer, static_cast<d2xx::Dword>(n), &done);  // its status is not looked at
      got = static_cast<int32_t>(std::min<d2xx::Dword>(done, static_cast<d2xx::Dword>(n)));
      break;
    }
    case LinkKind::Hid: {
      // Reading does not consume the reply; it stays until the next command.
      const int32_t k = std::min(n, HidAvailable());
      std::copy_n(HidReply.begin() + 2, k, buffer);
      return k;
    }
  }
  Trace(false, buffer, got);
  return got;
}

void PurgeLink() {
  switch (Kind()) {
    case LinkKind::None:
      return;
    case LinkKind::Com:
      SerialPort->PurgeInput();
      SerialPort->PurgeOutput();
      return;
    case LinkKind::Adapter:
      d2xx::Purge(FtHandle, d2xx::PurgeTx);  // a failed purge is ignored
      d2xx::Purge(FtHandle, d2xx::PurgeRx);
      return;
    case LinkKind::Hid:
      HidReply.clear();
      return;
  }
}

uint32_t ReceiveUntil(uint8_t* buffer, uint32_t n, uint8_t terminator) {
  const milliseconds wait = WaitTime();
  auto deadline = Clock::now() + wait;
  std::array<uint8_t, ChunkSize> chunk;
  uint32_t r = 0;
  while (Clock::now() < deadline && r < n) {
    while (LinkInputCount() != 0) {
      const int32_t k = std::min(LinkInputCount(), ChunkSize);
      const int32_t got = ReadBytes(chunk.data(), k);
      for (int32_t i = 0; i < got; ++i) {
        if (r < n) {
          buffer[r++] = chunk[i];
          if (chunk[i] == terminator) return r;  // the rest of the chunk is dropped
        }
      }
      // The reply of a HID link does not drain as it is read: taken once, done.
      if (Kind() == LinkKind::Hid) return r;
      deadline = Clock::now() + wait;
    }
    std::this_thread::sleep_for(PollInterval);
  }
  // Whatever came too late, or beyond n, is dropped (one chunk of it).
  if (Kind() != LinkKind::Hid) {
    const int32_t k = std::min(LinkInputCount(), ChunkSize);
    if (k > 0) ReadBytes(chunk.data(), k);
  }
  return r;
}

uint32_t ReceiveCount(uint8_t* buffer, uint32_t n) {
  auto deadline = Clock::now() + WaitTime();
  const int64_t want = n;
  int64_t seen = 0;
  while (Clock::now() < deadline && LinkInputCount() < want) {
    const int64_t c = LinkInputCount();
    if (c != seen) {
      deadline += CountExtension;
      seen = c;
    }
    std::this_thread::sleep_for(PollInterval);
  }
  // Taken in one read: all that is there when short, else exactly n.
  const int64_t c = LinkInputCount();
  const int32_t take = static_cast<int32_t>(c < want ? c : want);
  return static_cast<uint32_t>(std::max(ReadBytes(buffer, take), 0));
}

int32_t SendByte(uint8_t b) { return SendBytes(&b, 1); }

bool ReceiveByte() { return ReceiveCount(&ReceivedByte, 1) == 1; }
