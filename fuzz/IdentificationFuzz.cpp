// The identification answer: CheckVersion reading an instrument's answer to
// the version command from a USB serial adapter that replays the input.
//
// Input: byte 0 options (bit 0: the adapter is pulled out after the answer;
// bits 1-4: the type the previous identification left), then the answer.
#include <cstddef>
#include <cstdint>

#include "Check.h"
#include "Commands.h"
#include "Identification.h"
#include "LinkState.h"
#include "ReplayAdapter.h"
#include "VirtualClock.h"

namespace {

// One identification waits at most 200 ms and its extensions; far below this.
constexpr int64_t LinkTimeLimitMs = 10000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t options = data[0];
  auto& adapter = fuzzsupport::InstallReplayAdapter(data + 1, size - 1, options & 1);

  // What the previous identification left behind.
  const uint8_t previousType = (options >> 1) % 11;
  InstrumentType = previousType;
  InstrumentTypeMask = previousType ? static_cast<uint16_t>(1u << (previousType - 1)) : 0;
  SwapWords = previousType == 7 || previousType == 8;
  const bool previousSwap = SwapWords;
  ReplyTimeout = 1000;

  bool found = false;
  bool aborted = false;
  {
    fuzzsupport::LinkTime time(LinkTimeLimitMs);
    try {
      found = CheckVersion();
    } catch (const EAbort&) {
      aborted = true;  // the silent abort of a gone adapter is the caller's to take
    }
  }

  // The version command went out, and nothing else.
  FUZZ_CHECK(adapter.sent.size() == VersionCommand.size() &&
             std::equal(VersionCommand.begin(), VersionCommand.end(), adapter.sent.begin()));
  if (aborted) return 0;
  FUZZ_CHECK(!IdString.empty() && IdString.size() <= VersionAnswerMax);
  const uint8_t type = InstrumentType;
  if (found) {
    FUZZ_CHECK(type >= 1 && type <= 10);
    FUZZ_CHECK(InstrumentTypeMask == (1u << (type - 1)));
    FUZZ_CHECK(SwapWords == (type == 7 || type == 8));
    FUZZ_CHECK(ReplyTimeout == 200);
    FUZZ_CHECK(FindModel(IdString).type == type);
  } else {
    FUZZ_CHECK(ReplyTimeout == 1000);
    if (IdString == "c") {
      // Too short: the identity stays as it was.
      FUZZ_CHECK(type == previousType && SwapWords == previousSwap);
    } else {
      FUZZ_CHECK(type == 0 && InstrumentTypeMask == 0 && !SwapWords);
    }
  }
  return 0;
}
