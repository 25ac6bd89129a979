// Named-transfer answers on a byte link: NamedTransfer reading the answer to
// a command name from a USB serial adapter that replays the input.
//
// Input: byte 0 options (bit 0: the adapter is pulled out after the answer;
// bit 1: the instrument sends its words low byte first; bits 2-4: the
// caller's capacity, one of the sizes below), then the answer.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Check.h"
#include "LinkState.h"
#include "ModelFamily.h"
#include "NamedTransfer.h"
#include "ReplayAdapter.h"
#include "VirtualClock.h"

namespace {

// The capacities the worker uses (256, 192, 20) and the small edges.
constexpr std::array<int32_t, 8> Capacities{0, 1, 2, 3, 8, 20, 192, 256};
// Three timed receives of 200 ms and their extensions, or the chunks of an
// answer without length: bounded by the input, far below this.
constexpr int64_t LinkTimeLimitMs = 60000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t options = data[0];
  auto& adapter = fuzzsupport::InstallReplayAdapter(data + 1, size - 1, options & 1);
  InstrumentType = 9;
  SwapWords = (options & 2) != 0;
  ReplyTimeout = 200;
  const int32_t capacity = Capacities[(options >> 2) & 7];

  // Exactly the capacity, so that a byte stored past it is a heap overflow.
  auto buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(capacity));
  const std::string name = "READ_001";
  int32_t count = -1;
  bool aborted = false;
  {
    fuzzsupport::LinkTime time(LinkTimeLimitMs);
    try {
      count = NamedTransfer(buffer.get(), capacity, name);
    } catch (const EAbort&) {
      aborted = true;
    }
  }

  // The name and one zero byte went out.
  const std::string expected = name + '\0';
  FUZZ_CHECK(adapter.sent.size() == expected.size() &&
             std::equal(expected.begin(), expected.end(), adapter.sent.begin()));
  if (aborted) return 0;
  FUZZ_CHECK(count >= 0 && count <= capacity);
  // What was stored came from the answer after the length word, in order.
  if (count > 0) {
    FUZZ_CHECK(adapter.answer.size() >= 2 + static_cast<size_t>(count));
    FUZZ_CHECK(std::equal(buffer.get(), buffer.get() + count, adapter.answer.begin() + 2));
  }
  return 0;
}
