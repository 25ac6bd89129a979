// The system timer's resolution while a link is open. The link polls every
// 20 ms and writes byte by byte; Windows rounds every wait up to its timer
// tick, 15.6 ms unless a program asks for less, which would stretch each
// poll to 31 ms and each byte's pause likewise. While a link is open the
// tick is 1 ms (timeBeginPeriod); Linux's timers need nothing of the kind.
#pragma once

// Holds the fine resolution (true) or lets it go (false); calling it twice
// the same way does nothing more.
void HoldFineTimer(bool hold);
// Whether it is held now.
bool FineTimerHeld();
