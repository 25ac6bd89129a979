#include "FineTimer.h"

// Linux's sleeps end when they are due (high-resolution timers): nothing to hold.
namespace {
bool Held = false;
}  // namespace

void HoldFineTimer(bool hold) { Held = hold; }
bool FineTimerHeld() { return Held; }
