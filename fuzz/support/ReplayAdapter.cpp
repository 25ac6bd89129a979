/*
 * One static replay object serves the bound driver functions, whatever handle they are given. A
 * write releases the answer, the queue query reports what is left of it, and reads and purges
 * advance the same cursor, taken. Installing again overwrites that object in place, so an earlier
 * reference then shows the new input.
 */
#include "ReplayAdapter.h"

#include <algorithm>

#include "D2xx.h"
#include "LinkOpen.h"
#include "LinkState.h"

namespace fuzzsupport {
namespace {

// Status the driver gives for a failed input/output call.
constexpr d2xx::Status IoError = 4;

ReplayAdapter replay;

size_t Waiting() { return replay.answering ? replay.answer.size() - replay.taken : 0; }

d2xx::Status QueueStatus(d2xx::Handle, d2xx::Dword* rxBytes) {
  // Fails only once the answer is used up: with 5 bytes and 3 taken it still reports 2.
  if (replay.goneAtEnd && replay.answering && Waiting() == 0) return IoError;
  if (rxBytes) *rxBytes = static_cast<d2xx::Dword>(Waiting());
  return d2xx::Ok;
}

d2xx::Status Read(d2xx::Handle, void* buffer, d2xx::Dword toRead, d2xx::Dword* done) {
  // Never waits: asked for 8 with 2 left, it delivers 2 and still returns Ok.
  const size_t k = std::min<size_t>(toRead, Waiting());
  std::copy_n(replay.answer.begin() + static_cast<ptrdiff_t>(replay.taken), k, static_cast<uint8_t*>(buffer));
  replay.taken += k;
  if (done) *done = static_cast<d2xx::Dword>(k);
  return d2xx::Ok;
}

d2xx::Status Write(d2xx::Handle, const void* buffer, d2xx::Dword toWrite, d2xx::Dword* done) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  replay.sent.insert(replay.sent.end(), bytes, bytes + toWrite);
  if (toWrite > 0) replay.answering = true;
  if (done) *done = toWrite;
  return d2xx::Ok;
}

d2xx::Status Purge(d2xx::Handle, d2xx::Dword mask) {
  // Before the first write Waiting() is 0, so an early purge cannot discard the answer.
  if (mask & d2xx::PurgeRx) replay.taken += Waiting();
  return d2xx::Ok;
}

d2xx::Status Close(d2xx::Handle) { return d2xx::Ok; }

}  // namespace

ReplayAdapter& InstallReplayAdapter(const uint8_t* answer, size_t n, bool goneAtEnd) {
  ResetLink();
  replay = ReplayAdapter{};
  replay.answer.assign(answer, answer + n);
  replay.goneAtEnd = goneAtEnd;
  d2xx::GetQueueStatus = QueueStatus;
  d2xx::Read = Read;
  d2xx::Write = Write;
  d2xx::Purge = Purge;
  d2xx::Close = Close;
  static int adapter = 0;  // any non-null handle: the replay has one adapter
  FtHandle = &adapter;
  ActivePort = 0;
  NameTerminator.assign(1, '\0');
  return replay;
}

}  // namespace fuzzsupport
