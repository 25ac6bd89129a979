#include "FineTimer.h"

#include <windows.h>
#include <timeapi.h>

namespace {
constexpr UINT FinePeriodMs = 1;
bool Held = false;
}  // namespace

void HoldFineTimer(bool hold) {
  if (hold == Held) return;
  // Each timeBeginPeriod has its timeEndPeriod with the same period.
  if (hold ? timeBeginPeriod(FinePeriodMs) != TIMERR_NOERROR : timeEndPeriod(FinePeriodMs) != TIMERR_NOERROR) return;
  Held = hold;
}

bool FineTimerHeld() { return Held; }
